import { describe, expect, test, vi } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import { GatewayChatClient, DUPLICATE_CALL_SKIPPED, type ToolRunner } from "../gateway-chat";
import { buildSystemText, toolPreamble } from "../system-text";
import { assignChatNames, duplicateKey, parseAnswer } from "../tool-calls";
import type { ChatTool } from "../types";

const tools = [
  { name: "echo", description: "Echoes" },
  { name: "add", description: "" },
];

describe("system text", () => {
  const preamble = toolPreamble(tools);
  type Case = [name: string, options: Parameters<typeof buildSystemText>[0], expected: string | null];
  const cases: Case[] = [
    ["guardrails, tools, blank prompt", { tools, guardrailsEnabled: true, systemPrompt: "  " }, preamble],
    [
      "guardrails, tools, a prompt goes before the tool list",
      { tools, guardrailsEnabled: true, systemPrompt: "  Be brief. " },
      preamble.replace("\n**AVAILABLE TOOLS:**\n", "\nBe brief.\n\n**AVAILABLE TOOLS:**\n"),
    ],
    ["no guardrails: the prompt untrimmed", { tools, guardrailsEnabled: false, systemPrompt: " Be brief. " }, " Be brief. "],
    ["no guardrails, blank prompt: the preamble", { tools, guardrailsEnabled: false, systemPrompt: "" }, preamble],
    ["no tools, blank prompt: none, even with a time zone", { tools: [], guardrailsEnabled: true, timezone: "UTC" }, null],
    [
      "time zone and language",
      { tools: [], guardrailsEnabled: true, systemPrompt: "P", timezone: "Europe/Oslo", languagePreference: "French" },
      "P\n\nUser's timezone: Europe/Oslo. Reply in French.",
    ],
  ];
  test.each(cases)("%s", (_name, options, expected) => expect(buildSystemText(options)).toBe(expected));

  test("the preamble's fixed lines and tool list", () => {
    const lines = preamble.split("\n");
    expect(lines[0]).toBe(
      "You are an intelligent AI assistant with access to 2 powerful tools via MCP (Model Context Protocol). Your goal is to help users by using these tools effectively.",
    );
    expect(lines).toContain('   - "Show me pizza map" → Call show_pizza_map tool');
    const heading = lines.indexOf("**AVAILABLE TOOLS:**");
    expect(lines.slice(heading - 1, heading + 4)).toEqual(["", "**AVAILABLE TOOLS:**", "- echo: Echoes", "- add: No description", ""]);
    expect(lines.at(-1)).toMatch(/^Remember: You have real, functional tools/);
  });
});

describe("answers and tool calls", () => {
  test("the duplicate key keeps the key order", () => {
    expect(duplicateKey({ name: "add", arguments: { a: 1, b: 2 } })).toBe('add:{"a":1,"b":2}');
    expect(duplicateKey({ name: "add", arguments: { b: 2, a: 1 } })).not.toBe(duplicateKey({ name: "add", arguments: { a: 1, b: 2 } }));
  });

  test("blank and object arguments read as objects; an empty list means no calls; bad JSON fails", () => {
    const answer = (calls: unknown[]) => ({ choices: [{ message: { content: null, tool_calls: calls } }] });
    const parsed = parseAnswer(answer([
      { id: "1", function: { name: "a", arguments: "" } },
      { id: "2", function: { name: "b", arguments: { x: 1 } } },
      { id: "3", function: { name: "c", arguments: "  " } },
    ]));
    expect(parsed.toolCalls.map((c) => c.arguments)).toEqual([{}, { x: 1 }, {}]);
    expect(parsed.content).toBe("");
    expect(parseAnswer(answer([])).toolCalls).toEqual([]);
    expect(() => parseAnswer(answer([{ id: "1", function: { name: "a", arguments: "{oops" } }]))).toThrow();
  });

  test("a name two projects offer is made unique per project; a unique name stays", () => {
    const named = assignChatNames([
      { name: "get_widget_examples", projectPath: "/w/alpha", projectName: "alpha" },
      { name: "echo", projectPath: "/w/alpha", projectName: "alpha" },
      { name: "get_widget_examples", projectPath: "/w/beta one", projectName: "beta one" },
    ]);
    expect(named.map((t) => t.chatName)).toEqual(["get_widget_examples__alpha", "echo", "get_widget_examples__beta_one"]);
    expect(new Set(named.map((t) => t.chatName)).size).toBe(3);
  });
});

describe("the gateway chat client against the stand-in", () => {
  const gateway = useStandIn("gateway");
  // The chat completion requests the stand-in recorded, with the parts these tests read.
  interface SentBody {
    temperature?: number;
    messages: Array<{ role: string }>;
    tools: Array<{ function: { name: string } }>;
  }
  const sent = async () => (await gateway.requests()) as Array<{ body: SentBody }>;

  function client() {
    const runner: ToolRunner = {
      callTool: vi.fn(async (name: string) => ({ content: [{ type: "text", text: `active:${name}` }] })),
      callToolOnProject: vi.fn(async (key: string, name: string) => ({ content: [{ type: "text", text: `${key}:${name}` }] })),
    };
    const chat = new GatewayChatClient(runner, () => ({ gatewayUrl: gateway.origin, token: "cloud-token-1", organizationId: "org_1" }));
    return { chat, runner };
  }

  test("the request body: system text, mapped messages and tools, clamped temperature, approval flag", async () => {
    const { chat } = client();
    await chat.chat({
      model: "openrouter/auto",
      messages: [
        { role: "user", content: "hi", file: { data: "data:x", type: "image/png", name: "a.png" } },
        { role: "assistant", content: "", toolCalls: [{ id: "c1", name: "echo", arguments: { text: "x" } }] },
        { role: "tool", content: "done", toolCallId: "c1" },
      ],
      tools: [{ name: "echo", description: "Echoes", inputSchema: { type: "object", properties: { text: { type: "string" } } } }, { name: "ping" }],
      temperature: 3,
      toolApproval: false,
      systemPrompt: "",
    });
    const [request] = await sent();
    expect(request.body.messages[0].role).toBe("system");
    expect(request.body.messages.slice(1)).toEqual([
      { role: "user", content: "hi" },
      { role: "assistant", content: "", tool_calls: [{ id: "c1", type: "function", function: { name: "echo", arguments: '{"text":"x"}' } }] },
      { role: "tool", content: "done", tool_call_id: "c1" },
    ]);
    expect(request.body.tools[1]).toEqual({ type: "function", function: { name: "ping", description: "", parameters: { type: "object", properties: {} } } });
    expect(request.body).toMatchObject({ model: "openrouter/auto", guardrails_enabled: true, temperature: 2, tool_approval: false });
    await chat.chat({ model: "m", messages: [{ role: "user", content: "x" }], temperature: -1 });
    await chat.chat({ model: "m", messages: [{ role: "user", content: "x" }] });
    const [, low, none] = await sent();
    expect(low.body.temperature).toBe(0);
    expect("temperature" in none.body).toBe(false);
    expect("tools" in none.body).toBe(false);
    expect("tool_approval" in none.body).toBe(false);
  });

  test("calls run in order; an equal call is skipped; other key order runs again", async () => {
    const { chat, runner } = client();
    await gateway.script("POST /v1/chat/completions", {
      toolCalls: [
        { name: "add", arguments: { a: 1, b: 2 } },
        { name: "add", arguments: { a: 1, b: 2 } },
        { name: "add", arguments: { b: 2, a: 1 } },
        { name: "add", arguments: "" },
      ],
    });
    const result = await chat.chat({ model: "m", messages: [{ role: "user", content: "x" }], tools: [{ name: "add" }] });
    expect(result.toolResults?.map((m) => m.content)).toEqual(["active:add", DUPLICATE_CALL_SKIPPED, "active:add", "active:add"]);
    expect(runner.callTool).toHaveBeenCalledTimes(3);
    expect(result.message.toolCalls?.[1].result).toBe(DUPLICATE_CALL_SKIPPED);
  });

  test("a run's calls go to its own project's connection, approved ones too", async () => {
    const { chat, runner } = client();
    await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "add", arguments: { a: 1 } }] });
    await chat.chat({ model: "m", messages: [{ role: "user", content: "x" }], tools: [{ name: "add" }], projectPath: "stdio://a" });
    expect(runner.callTool).toHaveBeenLastCalledWith("add", { a: 1 }, undefined, undefined, "stdio://a");
    await chat.executeToolForChat("add", { a: 2 }, "jwt", undefined, "stdio://b");
    expect(runner.callTool).toHaveBeenLastCalledWith("add", { a: 2 }, "jwt", undefined, "stdio://b");
  });

  test("with approval nothing runs; a failing tool gives its error text", async () => {
    const { chat, runner } = client();
    await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "add", arguments: {} }] }, { toolCalls: [{ name: "add", arguments: {} }] });
    const pending = await chat.chat({ model: "m", messages: [{ role: "user", content: "x" }], tools: [{ name: "add" }], toolApproval: true });
    expect(pending).toMatchObject({ pendingToolApproval: true, toolResults: [] });
    expect(runner.callTool).not.toHaveBeenCalled();
    vi.mocked(runner.callTool).mockRejectedValueOnce(new Error("boom"));
    const failed = await chat.chat({ model: "m", messages: [{ role: "user", content: "x" }], tools: [{ name: "add" }] });
    expect(failed.toolResults?.[0].content).toBe("Error: boom");
  });

  test("a streamed answer's chunks are put together into one text answer", async () => {
    const { chat } = client();
    await gateway.script("POST /v1/chat/completions", { stream: ["Hel", "lo ", "there"] });
    const result = await chat.chat({ model: "m", messages: [{ role: "user", content: "x" }] });
    expect(result.response).toBe("Hello there");
  });

  test("in all-projects mode each call reaches the project that offered it, with that project's auth", async () => {
    const { chat, runner } = client();
    const offered: ChatTool[] = assignChatNames([
      { name: "get_widget_examples", projectPath: "/w/alpha", projectName: "alpha" },
      { name: "get_widget_examples", projectPath: "/w/beta", projectName: "beta" },
    ]);
    await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "get_widget_examples__beta", arguments: {} }] });
    const result = await chat.chat({
      model: "m",
      messages: [{ role: "user", content: "x" }],
      tools: offered,
      jwtToken: "global",
      mcpApiKey: "global-key",
      getProjectAuth: (path) => (path === "/w/beta" ? { jwtToken: "beta-jwt" } : undefined),
    });
    expect(runner.callToolOnProject).toHaveBeenCalledWith("/w/beta", "get_widget_examples", {}, "beta-jwt", "global-key");
    expect(result.toolResults?.[0].content).toBe("/w/beta:get_widget_examples");
    const [request] = await sent();
    expect(request.body.tools.map((t) => t.function.name)).toEqual(["get_widget_examples__alpha", "get_widget_examples__beta"]);
  });
});
