import { describe, expect, test } from "vitest";
import { failureText, panelWidgetData, toolExecutedProperties } from "../panel";
import { cloudWebBase } from "../screen-state";

const text = (t: string) => ({ content: [{ type: "text", text: t }] });

describe("tool panel rules", () => {
  test.each([
    ["JSON with success and data gives data", text('{"success":true,"data":{"n":1}}'), { n: 1 }],
    ["plain JSON as it is", text('{"n":2}'), { n: 2 }],
    ["text that is not JSON", text("hello"), { message: "hello" }],
    ["only the first item counts", { content: [{ type: "image", data: "x" }, { type: "text", text: "{}" }] }, { content: [{ type: "image", data: "x" }, { type: "text", text: "{}" }] }],
    ["no content at all", { structuredContent: { a: 1 } }, { structuredContent: { a: 1 } }],
  ])("widget data: %s", (_name, result, expected) => {
    expect(panelWidgetData(result)).toEqual(expected);
  });

  test.each([
    [new Error("boom"), "boom"],
    ["Request timed out", "Request timed out"],
    [new Error(""), "Tool execution failed"],
    [{ code: 1 }, "Tool execution failed"],
  ])("failure %j shows %j", (error, expected) => {
    expect(failureText(error)).toBe(expected);
  });

  test("a failed run without a project path is recorded as project \"unknown\"", () => {
    expect(toolExecutedProperties({ tool: { name: "t" }, isAllMode: false, activeProjectPath: undefined, error: "x" })).toEqual({
      tool_name: "t",
      project_id: "unknown",
      is_all_mode: false,
      success: false,
      error: "x",
    });
  });

  test.each([
    ["http://127.0.0.1:4310/lumbra/auth/login", "http://127.0.0.1:4310/lumbra"],
    ["https://cloud.test/auth/login/", "https://cloud.test"],
    ["https://cloud.test/", "https://cloud.test"],
  ])("cloud web base of %s", (url, expected) => {
    expect(cloudWebBase(url)).toBe(expected);
  });
});
