import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "@/native/shell/core";
import { listen } from "@/native";
import { withCredentials } from "@/clients/mcp-transport/credentials";
import { LumbraApi } from "../lumbra-api";
import { McpManager } from "@/clients/mcp-transport/mcp-manager";
import { isServerGone } from "@/clients/mcp-transport/server-gone";
import { capLargeParts, isCappedCopy, TRAFFIC_LOG_LIMIT, TRAFFIC_PART_LIMIT, useTrafficLogStore, type NewTrafficEntry } from "@/clients/mcp-transport/traffic-log";
import { installFakeDesktop, settle, type FakeDesktop } from "./fake-desktop";

let desktop: FakeDesktop;
let api: LumbraApi;
let subscribed: Promise<unknown> = Promise.resolve();

beforeEach(() => {
  vi.useFakeTimers();
  desktop = installFakeDesktop();
  api = new LumbraApi({ listen: (event, handler) => (subscribed = listen(event, handler)) });
  useTrafficLogStore.getState().clear();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  desktop.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The loss subscription is made behind a module load, which fake timers do
// not drive: advance them until it is in place.
async function lossesWatched() {
  let done = false;
  void subscribed.then(() => (done = true));
  await vi.waitFor(() => expect(done).toBe(true));
}

const connect = (name: string, key?: string) => settle(api.connectToStdioServer(name, "node", [], undefined, key));
const entries = () => useTrafficLogStore.getState().entries;

describe("traffic entries", () => {
  it("two per request with one id, none for notifications", async () => {
    await connect("srv", "/home/dev/srv");
    const handshake = entries();
    expect(handshake.map((e) => [e.direction, e.method])).toEqual([
      ["request", "initialize"],
      ["response", "initialize"],
    ]);
    const [request, response] = handshake;
    expect(request.requestId).toBe(response.requestId);
    expect(request.requestId).toMatch(/^\d+_[0-9a-z]*$/);
    expect(request).toMatchObject({
      connectionId: "stdio-1",
      projectName: "srv",
      projectKey: "/home/dev/srv",
      transportType: "stdio",
      params: expect.objectContaining({ protocolVersion: "2024-11-05" }),
    });
    expect("projectPath" in request).toBe(false);
    expect(response.result).toMatchObject({ protocolVersion: "2024-11-05" });
    expect(response.durationMs).toBe(0);
    expect("params" in response).toBe(false);
    // The notification went out with an id of its own but left no trace.
    expect(desktop.sent("notifications/initialized")[0].id).toEqual(expect.any(String));
  });

  it.each([
    ["the name its record gives", { name: "Weather App" }, "Weather App"],
    ["its folder's name without one", {}, "weather"],
  ])("a project folder's rows carry %s", async (_case, options, shown) => {
    await settle(api.connectToProject("/home/dev/weather", "npx", ["tsx", "src/index.ts"], options));
    await settle(api.listTools());
    const rows = entries();
    expect(rows.map((e) => e.method)).toEqual(["initialize", "initialize", "tools/list", "tools/list"]);
    expect(new Set(rows.map((e) => e.projectName))).toEqual(new Set([shown]));
    expect(rows[0]).toMatchObject({ projectPath: "/home/dev/weather", projectKey: "/home/dev/weather" });
  });

  it("an HTTP connect's native handshake is in its tab's traffic like a stdio one's", async () => {
    const reply = { jsonrpc: "2.0", id: 1, result: { protocolVersion: "2025-03-26", serverInfo: { name: "remote", version: "2" } } };
    desktop.shell.on("mcp_connect_http", () => ({ ok: { connectionId: "http_9", transport: "streamable", result: reply } }));
    await settle(api.connectToHttpServer("remote", "http://127.0.0.1:1/mcp", {}, "http://remote"));
    const [request, response, ...rest] = entries();
    expect(rest).toEqual([]);
    expect(request).toMatchObject({
      connectionId: "http_9",
      projectName: "remote",
      projectKey: "http://remote",
      transportType: "http",
      direction: "request",
      method: "initialize",
      requestId: "1",
      params: { protocolVersion: "2024-11-05", clientInfo: { name: "Quillory", version: "1.0.0" } },
    });
    expect(response).toMatchObject({ direction: "response", method: "initialize", requestId: "1", result: reply.result });
    expect(response.durationMs).toEqual(expect.any(Number));
    expect(desktop.sent("initialize")).toEqual([]);
  });

  it("a tool call's credentials reach the server but are masked in the log", async () => {
    await connect("srv");
    useTrafficLogStore.getState().clear();
    await settle(api.callTool("echo", { text: "hi" }, "jwt-abc", "key-123"));
    const sent = desktop.sent("tools/call")[0].params as Record<string, unknown>;
    expect(sent).toEqual({
      name: "echo",
      arguments: { text: "hi", _meta: { jwtToken: "jwt-abc", token: "jwt-abc", apiKey: "key-123" } },
    });
    const [request] = entries();
    expect(request.params).toEqual({
      name: "echo",
      arguments: { text: "hi", _meta: { jwtToken: "***", token: "***", apiKey: "***" } },
    });
    expect(JSON.stringify(entries().filter((e) => e.direction === "request"))).not.toContain("jwt-abc");
  });

  it("a rejected native command leaves the request entry alone and propagates its text", async () => {
    await connect("srv");
    useTrafficLogStore.getState().clear();
    desktop.peer.rejectMethods.set("tools/list", "Timeout waiting for response to 'tools/list'");
    await expect(settle(api.listTools())).rejects.toBe("Timeout waiting for response to 'tools/list'");
    expect(entries().map((e) => e.direction)).toEqual(["request"]);
  });

  it("an answer that never comes back fails after the page's own limit", async () => {
    const manager = new McpManager({ requestTimeoutMs: 5000 });
    desktop.shell.on("mcp_connect_stdio", () => ({ ok: "c1" }));
    const id = await settle(manager.connect("x", { type: "stdio", command: "node" }));
    // The relay swallows this one request.
    desktop.shell.remove();
    (window as unknown as Record<string, unknown>).__QUILLORY_SHELL__ = { version: 1 };
    const sending = manager.sendRequest(id, "tools/list", {});
    const failed = expect(sending).rejects.toThrow("No answer from the desktop app to 'tools/list' within 5 s");
    await vi.advanceTimersByTimeAsync(5000);
    await failed;
    expect(entries().map((e) => e.direction)).toEqual(["request"]);
  });

  it("an unknown connection and a missing shell are refused before anything is sent", async () => {
    const manager = new McpManager();
    await expect(manager.sendRequest("nope", "ping")).rejects.toThrow("Connection not found: nope");
    manager.connections.set("c1", { id: "c1", name: "x", connected: true, transportType: "stdio" });
    desktop.remove();
    await expect(manager.sendRequest("c1", "ping")).rejects.toThrow(/desktop shell is not available/);
    expect(entries()).toEqual([]);
  });
});

describe("a server that is gone", () => {
  it.each([
    ["Failed to write to stdin: Broken pipe (os error 32)", true],
    ["Failed to flush stdin: Broken pipe (os error 32)", true],
    ["Empty response from MCP server (process may have exited)", true],
    ["MCP server process exited (exit status 1)", true],
    ["Connection not found: 1b4e28ba-2fa1-11d2-883f-0016d3cca427", true],
    ["HTTP connection not found: http_1", false],
    ["Timeout waiting for response to 'tools/list'", false],
    ["HTTP 401: Unauthorized", false],
    ["Failed to write to stdin: Resource temporarily unavailable (os error 11)", false],
  ])("%s -> %s", (text, gone) => {
    expect(isServerGone(text)).toBe(gone);
  });

  it("closes the key and tells the listeners, once for calls failing together", async () => {
    await connect("a", "stdio://a");
    await connect("b", "stdio://b");
    api.setActiveProject("stdio://a");
    const lost: Array<[string, string]> = [];
    const stop = api.onConnectionLost((key, reason) => lost.push([key, reason]));
    const reason = "Failed to write to stdin: Broken pipe (os error 32)";
    desktop.peer.rejectMethods.set("tools/call", reason);
    const outcomes = await settle(Promise.allSettled([api.callTool("echo"), api.callToolOnProject("stdio://a", "echo")]));
    expect(outcomes).toEqual([
      { status: "rejected", reason },
      { status: "rejected", reason },
    ]);
    expect(lost).toEqual([["stdio://a", reason]]);
    expect(api.isConnectedTo("stdio://a")).toBe(false);
    expect(api.isConnectedTo("stdio://b")).toBe(true);
    expect(desktop.timed.filter((c) => c.cmd === "mcp_disconnect").map((c) => c.args.connectionId)).toEqual(["stdio-1"]);
    // A reconnect of the key starts a new server instead of answering "Already connected".
    await connect("a", "stdio://a");
    expect(api.connections.get("stdio://a")?.mcpConnectionId).toBe("stdio-3");
    stop();
  });

  it.each([
    ["HTTP send failed: Couldn't connect to server", true],
    ["SSE channel closed", true],
    ["HTTP connection not found: http_1", true],
    ["HTTP 404: Not Found; the session could not be renewed: HTTP send failed: Couldn't connect to server", true],
    ["HTTP send failed: Timeout was reached", false],
    ["HTTP 400: Bad Request", false],
    ["Timeout waiting for response to 'tools/list'", false],
  ])("over HTTP, %s -> %s", (text, gone) => {
    expect(isServerGone(text, "http")).toBe(gone);
  });

  it("an HTTP server that cannot be reached closes its key like a stdio one", async () => {
    await settle(api.connectToHttpServer("h", "http://127.0.0.1:9/mcp", {}, "http://h"));
    const lost: Array<[string, string]> = [];
    api.onConnectionLost((key, reason) => lost.push([key, reason]));
    const reason = "HTTP send failed: Couldn't connect to server";
    desktop.peer.rejectMethods.set("tools/list", reason);
    await expect(settle(api.listTools())).rejects.toBe(reason);
    expect(lost).toEqual([["http://h", reason]]);
    expect(api.isConnectedTo("http://h")).toBe(false);
  });

  it("a stdio server's end announced by the native side closes its key without any call", async () => {
    await connect("a", "stdio://a");
    await connect("b", "stdio://b");
    const lost: Array<[string, string]> = [];
    api.onConnectionLost((key, reason) => lost.push([key, reason]));
    const sentBefore = desktop.sent().length;
    await lossesWatched();
    desktop.shell.emit("mcp-connection-lost", { connectionId: "stdio-1", error: "MCP server process exited (killed by signal 9)" });
    desktop.shell.emit("mcp-connection-lost", { connectionId: "not-ours", error: "x" });
    await settle(Promise.resolve());
    expect(lost).toEqual([["stdio://a", "MCP server process exited (killed by signal 9)"]]);
    expect(api.isConnectedTo("stdio://a")).toBe(false);
    expect(api.isConnectedTo("stdio://b")).toBe(true);
    expect(desktop.sent().length).toBe(sentBefore);
  });

  it("a legacy SSE stream's end announced by the native side closes its HTTP key without any call", async () => {
    // The only connection is an HTTP one: the subscription must come from its connect.
    await settle(api.connectToHttpServer("h", "http://127.0.0.1:9/sse", {}, "http://h"));
    const lost: Array<[string, string]> = [];
    api.onConnectionLost((key, reason) => lost.push([key, reason]));
    const sentBefore = desktop.sent().length;
    await lossesWatched();
    desktop.shell.emit("mcp-connection-lost", { connectionId: "http_1", error: "SSE channel closed" });
    await settle(Promise.resolve());
    expect(lost).toEqual([["http://h", "SSE channel closed"]]);
    expect(api.isConnectedTo("http://h")).toBe(false);
    expect(desktop.sent().length).toBe(sentBefore);
  });

  it("an end announced during the handshake is left to the handshake, which reports it", async () => {
    const lost = vi.fn();
    api.onConnectionLost(lost);
    const connecting = api.connectToStdioServer("a", "node", [], undefined, "stdio://a");
    await vi.advanceTimersByTimeAsync(100); // within the wait before the first initialize
    expect(api.isConnectedTo("stdio://a")).toBe(true);
    desktop.shell.emit("mcp-connection-lost", { connectionId: "stdio-1", error: "MCP server process exited (exit status 1)" });
    await settle(connecting);
    expect(lost).not.toHaveBeenCalled();
    expect(api.isConnectedTo("stdio://a")).toBe(true);
  });

  it("other failures leave the connection open", async () => {
    await connect("a", "stdio://a");
    const lost = vi.fn();
    api.onConnectionLost(lost);
    desktop.peer.rejectMethods.set("tools/list", "Timeout waiting for response to 'tools/list'");
    await expect(settle(api.listTools())).rejects.toBe("Timeout waiting for response to 'tools/list'");
    expect(lost).not.toHaveBeenCalled();
    expect(api.isConnectedTo("stdio://a")).toBe(true);
  });
});

describe("calls tied to the tab", () => {
  type Key = string | null;
  // Each call a screen makes, with the tab's key, and what it answers for a tab without a connection.
  const calls: Array<[string, string, (key: Key) => Promise<unknown>]> = [
    ["callTool", "tools/call", (key) => api.callTool("echo", { message: "hi" }, undefined, undefined, key)],
    ["getResource", "resources/read", (key) => api.getResource("fixture://readme", key)],
    ["executePrompt", "prompts/get", (key) => api.executePrompt("greet", {}, key)],
    ["ping", "ping", (key) => api.ping(key)],
  ];
  const health = (key: Key) => api.getHealth(key);
  const lists: Array<[string, string, (key: Key) => Promise<unknown>, unknown]> = [
    ["getTools", "tools/list", (key) => api.getTools({ key }), { tools: [] }],
    ["getResources", "resources/list", (key) => api.getResources({ key }), { resources: [] }],
    ["getPrompts", "prompts/list", (key) => api.getPrompts({ key }), { prompts: [] }],
    ["getWidgetExamples", "tools/call", (key) => api.getWidgetExamples(key), { widgets: [] }],
  ];

  // Two tabs, stdio "a" and HTTP "b"; b connected last, so it is the active one.
  async function twoTabs() {
    await connect("a", "stdio://a");
    await settle(api.connectToHttpServer("b", "http://127.0.0.1:9/mcp", {}, "http://b"));
    expect(api.activeProjectPath).toBe("http://b");
  }

  const situations: Array<[string, () => Promise<string>]> = [
    ["a disconnected tab", async () => (await settle(api.disconnectProject("stdio://a")), "stdio://a")],
    [
      "a tab whose server died",
      async () => {
        await lossesWatched();
        desktop.shell.emit("mcp-connection-lost", { connectionId: "stdio-1", error: "MCP server process exited (killed by signal 9)" });
        await settle(Promise.resolve());
        return "stdio://a";
      },
    ],
    [
      "a failed tab",
      async () => {
        desktop.peer.rejectMethods.set("initialize", "MCP server process exited (exit status 1)");
        await expect(connect("f", "stdio://failed")).rejects.toThrow("Failed to connect to STDIO server after 1 attempt:");
        desktop.peer.rejectMethods.delete("initialize");
        return "stdio://failed";
      },
    ],
    ["a tab with no project", async () => (api.setActiveProject("http://b"), null as unknown as string)],
  ];

  it.each(situations)("%s answers Not connected and sends nothing, whichever tab is active", async (_name, make) => {
    await twoTabs();
    const key = await make();
    expect(api.isConnectedTo("http://b")).toBe(true);
    const before = desktop.sent().length;
    for (const [, , call] of calls) await expect(settle(call(key))).rejects.toThrow("Not connected to MCP server");
    for (const [, , list, empty] of lists) await expect(settle(list(key))).resolves.toEqual(empty);
    await expect(settle(health(key))).resolves.toMatchObject({ status: "ok", connected: false, projectPath: key, checks: [] });
    expect(desktop.sent().slice(before)).toEqual([]);
  });

  it("a connected tab's calls and lists go to its own server while another tab is active", async () => {
    await twoTabs();
    const every: Array<[string, string, (key: Key) => Promise<unknown>]> = [...calls, ...lists.map(([n, m, l]) => [n, m, l] as [string, string, (key: Key) => Promise<unknown>])];
    for (const [name, method, call] of every) {
      const before = desktop.sent().length;
      await settle(call("stdio://a")).catch(() => undefined); // the fake peer knows no prompts: where it went is what counts
      const sent = desktop.sent().slice(before);
      expect(sent.map((a) => [a.connectionId, a.method]), name).toContainEqual(["stdio-1", method]);
      expect(sent.every((a) => a.connectionId === "stdio-1"), name).toBe(true);
    }
    const sentBefore = desktop.sent().length;
    await settle(health("stdio://a"));
    expect(desktop.sent().slice(sentBefore).map((a) => [a.connectionId, a.method])).toEqual([["stdio-1", "resources/read"]]);
    // Without a key the call still goes where the client points (the settings' and chat's road).
    const before = desktop.sent().length;
    await settle(api.callTool("echo"));
    expect(desktop.sent().slice(before).map((a) => a.connectionId)).toEqual(["http_2"]);
  });
});

describe("list answers without their list", () => {
  const shapes: Array<[string, unknown]> = [
    ["a list member that is an object", { tools: { a: 1 }, resources: { a: 1 }, resourceTemplates: { a: 1 }, prompts: { a: 1 } }],
    ["a null result", null],
    ["no list member", {}],
    ["a string result", "tools"],
  ];
  const texts = {
    tools: "The server's tools/list answer has no list of tools",
    resources: "The server's resources/list answer has no list of resources",
    templates: "The server's resources/templates/list answer has no list of resource templates",
    prompts: "The server's prompts/list answer has no list of prompts",
  };
  const answering = (shape: (method: string) => unknown) =>
    desktop.shell.on("mcp_send_message", (a) => {
      const method = String(a.method);
      if (method.endsWith("/list")) return { ok: { jsonrpc: "2.0", id: a.id, result: shape(method) } };
      return { ok: { jsonrpc: "2.0", id: a.id, result: {} } };
    });

  it.each(shapes)("%s is shown as the server's fault, not as an empty list", async (_name, result) => {
    await connect("srv", "stdio://srv");
    answering(() => result);
    await expect(settle(api.getTools({ key: "stdio://srv" }))).rejects.toThrow(texts.tools);
    await expect(settle(api.getResources({ key: "stdio://srv" }))).rejects.toThrow(texts.resources);
    await expect(settle(api.getPrompts({ key: "stdio://srv" }))).rejects.toThrow(texts.prompts);
    // In the all-projects mode the project is named among the failures.
    expect(await settle(api.getTools({ mode: "all" }))).toEqual({
      tools: [],
      failures: [{ projectId: "stdio://srv", projectName: "srv", message: texts.tools }],
    });
    expect((await settle(api.getPromptsFromAllProjects())).failures?.[0].message).toBe(texts.prompts);
  });

  it("templates without their list fail after good resources; an empty list and a missing method stay empty", async () => {
    await connect("srv", "stdio://srv");
    answering((method) => (method === "resources/templates/list" ? { resourceTemplates: "x" } : { resources: [{ uri: "r" }] }));
    await expect(settle(api.getResources())).rejects.toThrow(texts.templates);
    const all = await settle(api.getResourcesFromAllProjects());
    expect(all.resources).toEqual([{ uri: "r", projectId: "stdio://srv", projectName: "srv" }]);
    expect(all.failures?.[0].message).toBe(texts.templates);

    answering((method) => (method === "tools/list" ? { tools: [] } : { resources: [], prompts: [] }));
    await expect(settle(api.getTools())).resolves.toEqual({ tools: [] });
    desktop.shell.on("mcp_send_message", (a) => ({ ok: { jsonrpc: "2.0", id: a.id, error: { code: -32601, message: "Method not found" } } }));
    await expect(settle(api.getResources())).resolves.toEqual({ resources: [] });
    await expect(settle(api.getTools({ mode: "all" }))).resolves.toEqual({ tools: [] });
  });
});

describe("credentials in _meta", () => {
  const own = { q: 1, _meta: { progressToken: 7 } };
  it.each([
    ["neither", own, undefined, undefined, own],
    ["a JWT", own, "j", undefined, { q: 1, _meta: { jwtToken: "j", token: "j" } }],
    ["an API key", own, undefined, "k", { q: 1, _meta: { apiKey: "k" } }],
    ["both", { q: 1 }, "j", "k", { q: 1, _meta: { jwtToken: "j", token: "j", apiKey: "k" } }],
    ["empty texts", own, "", "", own],
    ["no arguments", undefined, "j", undefined, { _meta: { jwtToken: "j", token: "j" } }],
  ])("with %s", (_name, args, jwt, key, expected) => {
    const before = JSON.stringify(args);
    expect(withCredentials(args as Record<string, unknown> | undefined, jwt, key)).toEqual(expected);
    expect(JSON.stringify(args)).toBe(before);
  });
});

describe("calls", () => {
  it("without an active connection", async () => {
    await expect(api.listTools()).resolves.toEqual({ tools: [], error: "Not connected" });
    await expect(api.getResources()).resolves.toEqual({ resources: [] });
    await expect(api.getPrompts()).resolves.toEqual({ prompts: [] });
    for (const call of [api.callTool("x"), api.getResource("u"), api.executePrompt("p"), api.ping(), api.getTask("t")]) {
      await expect(call).rejects.toThrow("Not connected to MCP server");
    }
    await expect(api.callToolOnProject("/nope", "x")).rejects.toThrow("Not connected to project: /nope");
    await expect(api.callToolAsTask("x", {}, { projectPath: "/nope" })).rejects.toThrow("Not connected to project: /nope");
  });

  it("a list the server does not offer is empty; any other error answer is shown", async () => {
    await connect("srv");
    const error = (code: number, message: string) =>
      desktop.shell.on("mcp_send_message", (a) => ({ ok: { jsonrpc: "2.0", id: a.id, error: { code, message } } }));
    error(-32601, "Method not found");
    await expect(settle(api.getResources())).resolves.toEqual({ resources: [] });
    await expect(settle(api.getPrompts())).resolves.toEqual({ prompts: [] });
    await expect(settle(api.getTools())).resolves.toEqual({ tools: [] });
    error(-32603, "database down");
    await expect(settle(api.getResources())).rejects.toThrow("database down");
    await expect(settle(api.getTools())).rejects.toThrow("database down");
  });

  it("resource templates follow the resources; a server without the method has none", async () => {
    await connect("srv");
    await expect(settle(api.getResources())).resolves.toEqual({ resources: [{ uri: "fixture://readme" }] });
    desktop.peer.templates = [
      { uriTemplate: "demo://text/{id}", name: "Text", mimeType: "text/plain" },
      { uriTemplate: "fixture://readme", name: "already listed" },
      { name: "no template" },
    ];
    await expect(settle(api.getResources())).resolves.toEqual({
      resources: [{ uri: "fixture://readme" }, { uri: "demo://text/{id}", uriTemplate: "demo://text/{id}", name: "Text", mimeType: "text/plain" }],
    });
    expect(desktop.sent().map((a) => a.method).slice(-2)).toEqual(["resources/list", "resources/templates/list"]);

    await connect("other", "stdio://other");
    const all = await settle(api.getResourcesFromAllProjects());
    expect(all.resources.map((r) => [r.projectId, r.uri])).toEqual([
      ["stdio://srv", "fixture://readme"],
      ["stdio://srv", "demo://text/{id}"],
      ["stdio://other", "fixture://readme"],
      ["stdio://other", "demo://text/{id}"],
    ]);
    expect(all.resources[1]).toMatchObject({ projectName: "srv", uriTemplate: "demo://text/{id}" });
    expect(all.failures).toBeUndefined();
  });

  it("an error answer throws its message, except for ping", async () => {
    await connect("srv");
    desktop.peer.toolResult = () => ({ jsonrpc: "2.0", id: null, error: { code: -32602, message: "bad args" } });
    await expect(settle(api.callTool("echo", {}))).rejects.toThrow("bad args");
    desktop.shell.on("mcp_send_message", (a) => ({ ok: { jsonrpc: "2.0", id: a.id, error: { code: 1, message: "no" } } }));
    await expect(settle(api.ping())).resolves.toBeUndefined();
  });

  it.each([
    ["a task record", { task: { taskId: "t1", status: "working" } }, { task: { taskId: "t1", status: "working" } }],
    ["a bare task", { taskId: "t2", status: "working" }, { task: { taskId: "t2", status: "working" } }],
  ])("a task answer shaped as %s", async (_name, result, expected) => {
    await connect("srv");
    desktop.peer.toolResult = () => ({ jsonrpc: "2.0", id: null, result });
    await expect(settle(api.callToolAsTask("slow", { n: 1 }, { ttl: 60000 }))).resolves.toEqual(expected);
    expect(desktop.sent("tools/call")[0].params).toEqual({ name: "slow", arguments: { n: 1 }, task: { ttl: 60000 } });
  });

  it("task answers of other shapes throw", async () => {
    await connect("srv");
    desktop.peer.toolResult = () => ({ jsonrpc: "2.0", id: null, result: { foo: 1 } });
    await expect(settle(api.callToolAsTask("slow", {}))).rejects.toThrow(
      'MCP server returned unexpected task response shape. Got: {"foo":1}',
    );
    desktop.peer.toolResult = () => ({ jsonrpc: "2.0", id: null, result: { big: "x".repeat(500) } });
    const error = await settle(api.callToolAsTask("slow", {})).catch((e: Error) => e);
    expect((error as Error).message).toBe(
      `MCP server returned unexpected task response shape. Got: ${JSON.stringify({ big: "x".repeat(500) }).slice(0, 200)}`,
    );
    desktop.peer.toolResult = () => ({ jsonrpc: "2.0", id: null });
    await expect(settle(api.callToolAsTask("slow", {}))).rejects.toThrow(
      "MCP server returned an empty response for task creation",
    );
  });

  it("health: the parsed report, or the fallbacks", async () => {
    await expect(api.getHealthForProject("/nope")).resolves.toEqual({ status: "disconnected", checks: [] });
    await expect(api.getHealth()).resolves.toEqual({
      status: "ok",
      mode: "desktop",
      connected: false,
      projectPath: null,
      checks: [],
    });
    await connect("srv", "/p");
    desktop.peer.healthText = JSON.stringify({ status: "healthy", checks: [{ name: "db", status: "up" }] });
    await expect(settle(api.getHealth())).resolves.toEqual({ status: "healthy", checks: [{ name: "db", status: "up" }] });
    desktop.peer.healthText = "not json";
    await expect(settle(api.getHealthForProject("/p"))).resolves.toEqual({ status: "ok", connected: true, checks: [] });
    expect(console.warn).toHaveBeenCalledWith("[API] Failed to get health from /p:", expect.anything());
  });
});

describe("lists over all connections", () => {
  it("extend each item with its project and skip a connection that fails", async () => {
    desktop.peer.hasWidgets = true;
    await settle(api.connectToProject("/home/dev/alpha"));
    desktop.peer.hasWidgets = false;
    await connect("beta", "stdio://beta");
    await connect("gamma", "bad/");
    desktop.peer.tools.set("stdio-2", [{ name: "b1" }]);
    desktop.shell.on("mcp_send_message", (a) => {
      if (a.connectionId === "stdio-3") return { err: "Empty response from MCP server (process may have exited)" };
      const method = a.method;
      const result =
        method === "tools/list"
          ? { tools: a.connectionId === "stdio-2" ? [{ name: "b1" }] : [{ name: "a1" }] }
          : method === "prompts/list"
            ? { prompts: [{ name: "p" }] }
            : { resources: [{ uri: "r" }] };
      return { ok: { jsonrpc: "2.0", id: a.id, result } };
    });

    expect(await settle(api.getTools({ mode: "all" }))).toEqual({
      tools: [
        { name: "a1", projectId: "/home/dev/alpha", projectPath: "/home/dev/alpha", projectName: "alpha", widgetsPort: 3005 },
        { name: "b1", projectId: "stdio://beta", projectPath: "stdio://beta", projectName: "beta" },
      ],
      failures: [{ projectId: "bad/", projectName: "Unknown", message: "Empty response from MCP server (process may have exited)" }],
    });
    expect(console.warn).toHaveBeenCalledWith(
      "[API] Failed to get tools from bad/:",
      "Empty response from MCP server (process may have exited)",
    );
    // The dead server's key was closed by the failed list: it is not asked again.
    expect(api.isConnectedTo("bad/")).toBe(false);
    expect(await settle(api.getPrompts({ mode: "all" }))).toEqual({
      prompts: [
        { name: "p", projectId: "/home/dev/alpha", projectName: "alpha" },
        { name: "p", projectId: "stdio://beta", projectName: "beta" },
      ],
    });
    expect((await settle(api.getResourcesFromAllProjects())).resources[0]).toEqual({
      uri: "r",
      projectId: "/home/dev/alpha",
      projectName: "alpha",
      widgetsPort: 3005,
    });
  });

  it("a project name is the key's last part, else Unknown", async () => {
    const { projectNameOf } = await import("../lumbra-api");
    expect([projectNameOf("/a/b/proj"), projectNameOf("http://srv"), projectNameOf("x/"), projectNameOf("solo")]).toEqual([
      "proj",
      "srv",
      "Unknown",
      "solo",
    ]);
  });
});

describe("the traffic log", () => {
  const entry = (n: number): NewTrafficEntry => ({
    connectionId: "c",
    projectName: "p",
    transportType: "stdio",
    requestId: `r${n}`,
    timestamp: "t",
    direction: "request",
    method: "m",
  });

  it("keeps the newest 1000, with ids that go on counting across a clear", () => {
    const log = useTrafficLogStore.getState();
    log.clear();
    vi.setSystemTime(1_800_000_000_000);
    log.addEntry(entry(0));
    const first = useTrafficLogStore.getState().entries[0].id;
    const seq = Number(first.split("_")[2]);
    expect(first).toBe(`tl_1800000000000_${seq}`);
    for (let n = 1; n <= TRAFFIC_LOG_LIMIT; n++) log.addEntry(entry(n));
    const list = useTrafficLogStore.getState().entries;
    expect(list).toHaveLength(TRAFFIC_LOG_LIMIT);
    expect(list[0].requestId).toBe("r1");
    expect(list.at(-1)!.id).toBe(`tl_1800000000000_${seq + TRAFFIC_LOG_LIMIT}`);
    expect(new Set(list.map((e) => e.id)).size).toBe(TRAFFIC_LOG_LIMIT);
    log.clear();
    log.addEntry(entry(1));
    expect(useTrafficLogStore.getState().entries[0].id).toBe(`tl_1800000000000_${seq + TRAFFIC_LOG_LIMIT + 1}`);
  });

  it("keeps a large part as a capped copy with its size, a small one as it is", () => {
    const log = useTrafficLogStore.getState();
    log.clear();
    const small = { tools: [{ name: "a", description: "d" }] };
    const large = { tools: [{ name: "big", description: "é".repeat(3 * 1024 * 1024) }] };
    const wide = { tools: Array.from({ length: 20_000 }, (_, i) => ({ name: `tool_${i}`, description: "a tool" })) };
    for (const result of [small, large, wide]) log.addEntry({ ...entry(0), direction: "response", result });
    log.addEntry({ ...entry(1), params: { text: "x".repeat(TRAFFIC_PART_LIMIT + 1) } });
    // Held whole until the page is idle, then copied.
    expect(useTrafficLogStore.getState().entries[1].result).toBe(large);
    capLargeParts();
    const [kept, bigCopy, wideCopy, paramsCopy] = useTrafficLogStore.getState().entries;
    expect(kept.result).toBe(small);
    for (const [copy, whole] of [
      [bigCopy.result, large],
      [wideCopy.result, wide],
      [paramsCopy.params, { text: "x".repeat(TRAFFIC_PART_LIMIT + 1) }],
    ] as const) {
      expect(isCappedCopy(copy)).toBe(true);
      const json = JSON.stringify(whole);
      expect(copy).toEqual({ capped: true, size: new TextEncoder().encode(json).length, text: `${json.slice(0, TRAFFIC_PART_LIMIT)}…` });
    }
  });
});

describe("lists asked again", () => {
  const tool = (name: string, description = "d") => ({ name, description, inputSchema: { type: "object", properties: { v: { type: "string" } } } });
  let lists: Record<string, unknown[]>;
  beforeEach(() => {
    lists = { "stdio-1": [tool("a"), tool("b")], "stdio-2": [tool("a"), tool("b")] };
    // Fresh objects on every answer, as the bridge's parse makes them.
    desktop.shell.on("mcp_send_message", (a) => {
      const result = a.method === "tools/call" ? { content: [{ type: "text", text: "x" }] } : { tools: lists[String(a.connectionId)] };
      return { ok: JSON.parse(JSON.stringify({ jsonrpc: "2.0", id: a.id, result })) };
    });
  });
  const listed = () => entries().filter((e) => e.direction === "response" && e.method === "tools/list");

  it("keep one copy of what did not change, per connection", async () => {
    await connect("one", "stdio://one");
    const first = (await settle(api.getTools())).tools;
    const again = (await settle(api.getTools())).tools;
    expect(again).toBe(first);
    expect(listed()[1].result).toBe(listed()[0].result);

    lists["stdio-1"] = [tool("a"), tool("b", "changed"), tool("c")];
    const changed = (await settle(api.getTools())).tools;
    expect(changed).toEqual(lists["stdio-1"]);
    expect(changed[0]).toBe(first[0]);
    expect(changed[1]).not.toBe(first[1]);
    expect(changed[1].inputSchema).toBe(first[1].inputSchema);

    // Another connection's equal list is its own; calls are never shared.
    await connect("two", "stdio://two");
    const other = (await settle(api.getTools())).tools;
    expect(other).toEqual(first);
    expect(other[0]).not.toBe(first[0]);
    const call1 = await settle(api.callTool("a"));
    expect(await settle(api.callTool("a"))).not.toBe(call1);
  });
});
