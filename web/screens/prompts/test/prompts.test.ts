import { describe, expect, test } from "vitest";
import {
  argumentFields,
  copyTextOf,
  errorOf,
  failureResult,
  filterPrompts,
  isAggregatedPrompt,
  messageText,
  requiredFilled,
  type PromptItem,
} from "../prompts";

describe("message text", () => {
  test.each<[unknown, string]>([
    ["plain words", "plain words"],
    [{ type: "text", text: "from text" }, "from text"],
    [{ type: "text", text: "" }, ""],
    [{ type: "image", data: "AA==", mimeType: "image/png" }, '{"type":"image","data":"AA==","mimeType":"image/png"}'],
    [{ type: "resource", resource: { uri: "x://y", text: "inner" } }, '{"type":"resource","resource":{"uri":"x://y","text":"inner"}}'],
    [null, "null"],
    [undefined, ""],
  ])("%j -> %j", (content, text) => {
    expect(messageText({ role: "user", content })).toBe(text);
  });

  test("copy text: role lines and texts, messages separated by an empty line", () => {
    const result = {
      messages: [
        { role: "user", content: { type: "text", text: "Hi" } },
        { role: "assistant", content: "Hello\nthere" },
      ],
    };
    expect(copyTextOf(result)).toBe("[user]\nHi\n\n[assistant]\nHello\nthere");
    expect(copyTextOf({ messages: [] })).toBeNull();
    expect(copyTextOf({ error: "x" })).toBeNull();
  });
});

describe("argument forms", () => {
  const prompt: PromptItem = {
    name: "review",
    arguments: [{ name: "Code", required: true }, { name: "style", description: "Tone of the review" }],
  };

  test("labels mark required arguments; the placeholder is the description, else a set hint", () => {
    expect(argumentFields(prompt)).toEqual([
      { name: "Code", label: "Code*", placeholder: "set code...", required: true },
      { name: "style", label: "style", placeholder: "Tone of the review", required: false },
    ]);
    expect(argumentFields({ name: "none" })).toEqual([]);
  });

  test.each<[Record<string, string>, boolean]>([
    [{}, false],
    [{ Code: "" }, false],
    [{ style: "terse" }, false],
    [{ Code: "x" }, true],
    [{ Code: " ", other: "kept" }, true],
  ])("required filled with %j: %s", (values, ok) => {
    expect(requiredFilled(prompt, values)).toBe(ok);
  });
});

describe("list and results", () => {
  const prompts: PromptItem[] = [
    { name: "summarise", title: "Summary Writer" },
    { name: "translate" },
    { name: "greet", projectId: "/a", projectName: "a" },
  ];

  test("search by name or title regardless of case", () => {
    expect(filterPrompts(prompts, "WRITER").map((p) => p.name)).toEqual(["summarise"]);
    expect(filterPrompts(prompts, "trans").map((p) => p.name)).toEqual(["translate"]);
    expect(filterPrompts(prompts, "").length).toBe(3);
  });

  test("aggregated prompts carry both project fields", () => {
    expect(prompts.map(isAggregatedPrompt)).toEqual([false, false, true]);
    expect(isAggregatedPrompt({ name: "x", projectId: "/a" })).toBe(false);
  });

  test.each<[unknown, { error: string }]>([
    [new Error("Prompt not found: x"), { error: "Prompt not found: x" }],
    ["Connection not found: c1", { error: "Connection not found: c1" }],
    [new Error(""), { error: "Execution failed" }],
    [{ code: 1 }, { error: "Execution failed" }],
  ])("failure %j", (error, result) => {
    expect(failureResult(error)).toEqual(result);
    expect(errorOf(result)).toBe(result.error);
  });

  test("a plain result is no error", () => {
    expect(errorOf({ messages: [] })).toBeNull();
    expect(errorOf(null)).toBeNull();
  });
});
