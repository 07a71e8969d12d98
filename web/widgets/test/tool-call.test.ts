import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useProjectStore } from "@/stores/projects";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { runWidgetTool, type ToolRunner } from "../tool-call";

const events: unknown[] = [];
const onComplete = (e: Event) => events.push((e as CustomEvent).detail);

beforeEach(() => {
  events.length = 0;
  window.addEventListener("widget-tool-call-complete", onComplete);
  useLumbraStore.setState(initialFields());
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  window.removeEventListener("widget-tool-call-complete", onComplete);
  vi.restoreAllMocks();
});

function runner(result: () => Promise<unknown>) {
  const calls: unknown[][] = [];
  const r: ToolRunner = {
    callTool: (...args) => (calls.push(["active", ...args]), result()),
    callToolOnProject: (...args) => (calls.push(["project", ...args]), result()),
  };
  return { r, calls };
}

describe("a widget's callTool", () => {
  test("credentials: the tab's JWT, else its OAuth token, else the global JWT; the API key from the tab", async () => {
    useLumbraStore.setState({ jwtToken: "global-jwt", apiKey: "global-key" });
    const store = useProjectStore.getState();
    const a = store.addTab({ name: "a", path: "/a" });
    store.updateTabAuth(a, { jwtToken: "tab-jwt", apiKey: "tab-key" });
    const b = store.addTab({ name: "b", path: "/b" });
    store.updateTabAuth(b, { oauthState: { currentToken: { access_token: "oauth-b" } } });
    store.addTab({ name: "c", path: "/c" });
    const { r, calls } = runner(async () => ({ content: [{ type: "text", text: "ok" }] }));
    await runWidgetTool("t", { q: 1 }, "/a", r);
    await runWidgetTool("t", {}, "/b", r);
    await runWidgetTool("t", {}, "/c", r);
    await runWidgetTool("t", {}, undefined, r);
    expect(calls).toEqual([
      ["project", "/a", "t", { q: 1 }, "tab-jwt", "tab-key"],
      ["project", "/b", "t", {}, "oauth-b", undefined],
      ["project", "/c", "t", {}, "global-jwt", undefined],
      ["active", "t", {}, "global-jwt", undefined],
    ]);
  });

  test("success and failure answers, with the completion event", async () => {
    const ok = runner(async () => ({ content: [{ type: "text", text: '{"success":true,"data":{"x":1}}' }] }));
    expect(await runWidgetTool("show", { a: 1 }, undefined, ok.r)).toEqual({
      result: '{"success":true,"data":{"x":1}}',
      structuredContent: { x: 1 },
      isError: false,
    });
    const bad = runner(async () => {
      throw new Error("Not connected to MCP server");
    });
    const failed = await runWidgetTool("show", {}, undefined, bad.r);
    expect(failed).toEqual({ result: "Not connected to MCP server", isError: true });
    expect("structuredContent" in failed).toBe(false);
    expect(events).toEqual([
      { toolName: "show", toolArgs: { a: 1 }, result: { x: 1 } },
      { toolName: "show", toolArgs: {}, result: null, error: "Not connected to MCP server" },
    ]);
  });
});
