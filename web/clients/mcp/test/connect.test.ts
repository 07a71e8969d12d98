import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "@/native/shell/core";
import "@/native/shell/event";
import { listen } from "@/native";
import { LumbraApi } from "../lumbra-api";
import { useTrafficLogStore } from "@/clients/mcp-transport/traffic-log";
import { installFakeDesktop, type FakeDesktop } from "./fake-desktop";

let desktop: FakeDesktop;
let api: LumbraApi;
let switched: number;
const onSwitched = () => switched++;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  desktop = installFakeDesktop();
  api = new LumbraApi();
  switched = 0;
  window.addEventListener("project-switched", onSwitched);
  localStorage.clear();
  useTrafficLogStore.getState().clear();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  window.removeEventListener("project-switched", onSwitched);
  desktop.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Runs the connect to its end on the fake clock; answers its outcome. */
async function settle<T>(work: Promise<T>): Promise<{ ok: true; value: T } | { ok: false; error: unknown }> {
  const outcome = work.then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

const start = 1_700_000_000_000;
const timesOf = (cmd: string, method?: string) =>
  desktop.timed.filter((c) => c.cmd === cmd && (method === undefined || c.args.method === method)).map((c) => c.at - start);

describe("the handshake of a framework project", () => {
  it.each([
    { failures: 0, initAt: [2000], connected: true },
    { failures: 2, initAt: [2000, 3000, 5000], connected: true },
    { failures: 5, initAt: [2000, 3000, 5000, 8000, 12000], connected: false },
  ])("with $failures failed attempts", async ({ failures, initAt, connected }) => {
    desktop.peer.initFailures = failures;
    const outcome = await settle(api.connectToProject("/work/proj"));

    expect(timesOf("mcp_send_message", "initialize")).toEqual(initAt);
    expect(timesOf("mcp_send_message", "notifications/initialized")).toHaveLength(connected ? 1 : 0);
    expect(timesOf("start_file_watcher")).toHaveLength(connected ? 1 : 0);
    expect(switched).toBe(connected ? 1 : 0);
    expect(api.isConnectedTo("/work/proj")).toBe(connected);
    expect(api.activeProjectPath).toBe(connected ? "/work/proj" : null);
    if (connected) {
      expect(outcome.ok).toBe(true);
      expect(timesOf("mcp_disconnect")).toEqual([]);
      // Every attempt went over the one connection.
      expect(new Set(desktop.sent().map((a) => a.connectionId))).toEqual(new Set(["stdio-1"]));
    } else {
      expect(outcome).toEqual({ ok: false, error: new Error("Failed to initialize MCP connection after 5 attempts: boom 5") });
      expect(desktop.timed.filter((c) => c.cmd === "mcp_disconnect").map((c) => c.args)).toEqual([
        { connectionId: "stdio-1" },
      ]);
      expect(desktop.timed.filter((c) => c.cmd === "stop_file_watcher").map((c) => c.args)).toEqual([
        { projectPath: "/work/proj" },
      ]);
    }
  });

  it("sends the client identity and starts the server with npx tsx in the folder, named after it", async () => {
    await settle(api.connectToProject("/work/proj"));
    const connect = desktop.timed.find((c) => c.cmd === "mcp_connect_stdio")!;
    expect(connect.args).toEqual({
      name: "proj",
      command: "npx",
      args: ["tsx", "src/index.ts"],
      cwd: "/work/proj",
      env: { FROM_ENV_FILE: "1" },
    });
    expect(desktop.sent("initialize")[0].params).toEqual({
      protocolVersion: "2024-11-05",
      capabilities: { tools: {}, resources: {}, prompts: {} },
      clientInfo: { name: "Quillory", version: "1.0.0" },
    });
    expect(desktop.sent("notifications/initialized")[0].params).toEqual({});
  });

  it("connecting an already connected folder only makes it active again", async () => {
    await settle(api.connectToProject("/a"));
    await settle(api.connectToStdioServer("other", "node", ["x.mjs"]));
    expect(api.activeProjectPath).toBe("stdio://other");
    const before = desktop.timed.length;
    await settle(api.connectToProject("/a"));
    expect(api.activeProjectPath).toBe("/a");
    expect(desktop.timed.length).toBe(before);
    expect(switched).toBe(2);
  });

  it("a failed stdio start propagates unchanged and records nothing", async () => {
    desktop.shell.on("mcp_connect_stdio", () => ({ err: "Command 'npx' not found. Please ensure Node.js and npm are installed and accessible." }));
    const outcome = await settle(api.connectToProject("/p"));
    expect(outcome).toEqual({
      ok: false,
      error: "Command 'npx' not found. Please ensure Node.js and npm are installed and accessible.",
    });
    expect(api.isConnectedTo("/p")).toBe(false);
  });

  // A server whose process has ended fails every further attempt the same way;
  // one that is alive but slow may still answer a later one.
  const EXITED = "MCP server process exited (exit status 1)\n\nServer's standard error (last lines):\nError: boom";
  it.each([
    { rejection: EXITED, initAt: [2000], attempts: "1 attempt" },
    { rejection: "Empty response from MCP server (process may have exited)", initAt: [2000], attempts: "1 attempt" },
    {
      rejection: "Timeout waiting for response to 'initialize'",
      initAt: [2000, 3000, 5000, 8000, 12000],
      attempts: "5 attempts",
    },
  ])("a native rejection '$rejection' is tried $initAt.length time(s)", async ({ rejection, initAt, attempts }) => {
    desktop.peer.rejectMethods.set("initialize", rejection);
    const outcome = await settle(api.connectToProject("/p"));
    expect(timesOf("mcp_send_message", "initialize")).toEqual(initAt);
    expect(outcome).toEqual({ ok: false, error: new Error(`Failed to initialize MCP connection after ${attempts}: ${rejection}`) });
    expect(timesOf("mcp_disconnect")).toHaveLength(1);
    expect(api.isConnectedTo("/p")).toBe(false);
  });

  it("outside the desktop app nothing native is touched", async () => {
    desktop.remove();
    await expect(api.connectToProject("/p")).rejects.toThrow(
      "MCP connections require the desktop app. Please run Quillory as a desktop application.",
    );
    await expect(api.connectToStdioServer("s", "node")).rejects.toThrow("STDIO connections require the desktop app.");
    await expect(api.connectToHttpServer("h", "http://127.0.0.1:1/mcp")).rejects.toThrow(/CORS bypass/);
    expect(desktop.timed).toEqual([]);
  });
});

describe("a server that ends during its handshake", () => {
  let subscribed: Promise<unknown> = Promise.resolve();
  beforeEach(() => {
    api = new LumbraApi({ listen: (event, handler) => (subscribed = listen(event, handler)) });
  });

  // The loss subscription is made behind a module load, which fake timers do not drive.
  async function lossesWatched() {
    let done = false;
    void subscribed.then(() => (done = true));
    await vi.waitFor(() => expect(done).toBe(true));
  }

  /** The native side's word that the server is gone; its calls now answer with the exit. */
  function serverEnds(connectionId: string) {
    desktop.peer.rejectMethods.set("initialize", "MCP server process exited (exit status 1)");
    desktop.shell.emit("mcp-connection-lost", { connectionId, error: "MCP server process exited (exit status 1)" });
  }

  it.each([
    ["a framework project", "/p", () => api.connectToProject("/p"), "Failed to initialize MCP connection"],
    ["a stdio server", "stdio://s", () => api.connectToStdioServer("s", "node", ["s.mjs"]), "Failed to connect to STDIO server"],
  ])("%s: the wait before the first attempt ends with the server, and no attempt follows", async (_kind, key, begin, text) => {
    const connecting = begin();
    await lossesWatched();
    await vi.advanceTimersByTimeAsync(500 - (Date.now() - start));
    serverEnds("stdio-1");
    const outcome = await settle(connecting);
    expect(timesOf("mcp_send_message", "initialize")).toEqual([500]);
    expect(outcome).toEqual({ ok: false, error: new Error(`${text} after 1 attempt: MCP server process exited (exit status 1)`) });
    expect(api.isConnectedTo(key)).toBe(false);
  });

  it("an end between attempts cuts the wait short and ends the handshake", async () => {
    desktop.peer.initFailures = 1; // a live server's error answer first
    const connecting = api.connectToProject("/p");
    await lossesWatched();
    await vi.advanceTimersByTimeAsync(2200); // past the wait before the first attempt
    expect(timesOf("mcp_send_message", "initialize")).toHaveLength(1);
    const [first] = timesOf("mcp_send_message", "initialize");
    await vi.advanceTimersByTimeAsync(first + 500 - (Date.now() - start)); // within the 1 s before the second
    serverEnds("stdio-1");
    const outcome = await settle(connecting);
    expect(timesOf("mcp_send_message", "initialize")).toEqual([first, first + 500]);
    expect(outcome).toEqual({
      ok: false,
      error: new Error("Failed to initialize MCP connection after 2 attempts: MCP server process exited (exit status 1)"),
    });
  });
});

describe("widgets", () => {
  it("with a widgets folder: server on 3001, variables, stored port and a 3000 ms wait", async () => {
    desktop.peer.hasWidgets = true;
    await settle(api.connectToProject("/w"));
    expect(desktop.timed.find((c) => c.cmd === "widgets_start_server")!.args).toEqual({
      projectPath: "/w",
      widgetsPath: "/w/src/widgets",
      preferredPort: 3001,
    });
    expect(timesOf("mcp_connect_stdio")).toEqual([3000]);
    expect(timesOf("mcp_send_message", "initialize")).toEqual([5000]);
    expect(desktop.timed.find((c) => c.cmd === "mcp_connect_stdio")!.args.env).toEqual({
      FROM_ENV_FILE: "1",
      WIDGETS_DEV_MODE: "true",
      WIDGETS_DEV_PORT: "3005",
    });
    expect(localStorage.getItem("zandor_widgets_port")).toBe("3005");
    expect(api.getWidgetsPort("/w")).toBe(3005);
    expect(api.connections.get("/w")).toMatchObject({ widgetsPid: 4242, widgetsPath: "/w/src/widgets" });
  });

  it("without one: no server, no variables, no stored port, no wait", async () => {
    localStorage.setItem("zandor_widgets_port", "9999");
    await settle(api.connectToProject("/plain"));
    expect(timesOf("widgets_start_server")).toEqual([]);
    expect(timesOf("mcp_connect_stdio")).toEqual([0]);
    expect(desktop.timed.find((c) => c.cmd === "mcp_connect_stdio")!.args.env).toEqual({ FROM_ENV_FILE: "1" });
    expect(localStorage.getItem("zandor_widgets_port")).toBe("9999");
    expect(api.getWidgetsPort("/plain")).toBeNull();
  });

  it("a preferred port is passed on; a failed start goes on without a port but still stops on disconnect", async () => {
    desktop.peer.hasWidgets = true;
    desktop.peer.widgetStartFails = true;
    await settle(api.connectToProject("/w", "npx", ["tsx", "src/index.ts"], { widgetsPort: 4100 }));
    expect(desktop.timed.find((c) => c.cmd === "widgets_start_server")!.args.preferredPort).toBe(4100);
    expect(api.isConnectedTo("/w")).toBe(true);
    expect(api.getWidgetsPort("/w")).toBeNull();
    expect(desktop.timed.find((c) => c.cmd === "mcp_connect_stdio")!.args.env).toEqual({ FROM_ENV_FILE: "1" });
    await settle(api.disconnectProject("/w"));
    expect(desktop.timed.filter((c) => c.cmd === "widgets_stop_server").map((c) => c.args)).toEqual([
      { projectPath: "/w" },
    ]);
  });

  it("five failed handshakes stop the widget server that was started", async () => {
    desktop.peer.hasWidgets = true;
    desktop.peer.initFailures = 5;
    await settle(api.connectToProject("/w"));
    expect(timesOf("widgets_stop_server")).toHaveLength(1);
    expect(localStorage.getItem("zandor_widgets_port")).toBeNull();
  });

  it("an unreadable environment and a failed validation leave an empty map and no widgets", async () => {
    desktop.shell.on("load_project_env", () => ({ err: "nope" }));
    desktop.shell.on("validate_project", () => ({ err: "nope" }));
    await settle(api.connectToProject("/x"));
    expect(desktop.shell.calls.find((c) => c.cmd === "mcp_connect_stdio")!.args.env).toEqual({});
    expect(api.connections.get("/x")!.widgetsPath).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("[Lumbra] Failed to validate project:", "nope");
  });
});

describe("stdio and HTTP servers", () => {
  it("a stdio server is keyed by stdio:// and its name, runs without a folder and logs nothing per failed attempt", async () => {
    desktop.peer.initFailures = 1;
    await settle(api.connectToStdioServer("fs", "node", ["srv.mjs"], { K: "v" }));
    expect(desktop.shell.calls.find((c) => c.cmd === "mcp_connect_stdio")!.args).toEqual({
      name: "fs",
      command: "node",
      args: ["srv.mjs"],
      env: { K: "v" },
    });
    expect(api.isConnectedTo("stdio://fs")).toBe(true);
    expect(timesOf("mcp_send_message", "initialize")).toEqual([2000, 3000]);
    expect(timesOf("start_file_watcher")).toEqual([]);
    expect(switched).toBe(1);
    expect(vi.mocked(console.warn).mock.calls.flat().join(" ")).not.toContain("Initialize attempt");
  });

  it("a stdio server that never initialises is torn down with its own message", async () => {
    desktop.peer.initFailures = 5;
    const outcome = await settle(api.connectToStdioServer("fs", "node", [], undefined, "my-key"));
    expect(outcome).toEqual({ ok: false, error: new Error("Failed to connect to STDIO server after 5 attempts: boom 5") });
    expect(api.isConnectedTo("my-key")).toBe(false);
  });

  it("an HTTP server is stored under the answer's id, sends no initialize, and logs no query", async () => {
    const url = "http://127.0.0.1:4000/mcp?api_key=s3cret#frag";
    await settle(api.connectToHttpServer("remote", url, { Authorization: "Bearer tok" }));
    expect(desktop.shell.calls.find((c) => c.cmd === "mcp_connect_http")!.args).toEqual({
      url,
      headers: { Authorization: "Bearer tok" },
    });
    expect(api.connections.get("http://remote")!.mcpConnectionId).toBe("http_1");
    expect(desktop.sent("initialize")).toEqual([]);
    expect(switched).toBe(1);

    await settle(api.listTools());
    await settle(api.mcpManager.sendRequest("http_1", "notifications/initialized", {}));
    const sends = desktop.shell.calls.filter((c) => c.cmd === "mcp_http_send").map((c) => c.args);
    expect(sends[0]).toMatchObject({ connectionId: "http_1", method: "tools/list", params: {} });
    expect(typeof sends[0].id).toBe("string");
    expect(sends[1]).toEqual({ connectionId: "http_1", method: "notifications/initialized", params: {}, id: null });

    const logged = vi.mocked(console.log).mock.calls.flat().map(String).join("\n");
    expect(logged).toContain("[MCP HTTP] tools/list -> http://127.0.0.1:4000/mcp");
    expect(logged).toContain("[MCP] Connecting via HTTP: remote -> http://127.0.0.1:4000/mcp");
    expect(logged).not.toContain("s3cret");
    expect(logged).not.toContain("Bearer");
  });

  it("each key tells how its server is reached, the legacy event stream as sse", async () => {
    const transports = ["sse", "streamable", "streamable-sse"];
    desktop.shell.on("mcp_connect_http", () => ({ ok: { connectionId: `http_${transports.length}`, transport: transports.shift(), result: {} } }));
    for (const name of ["old", "new", "streamed"]) await settle(api.connectToHttpServer(name, "http://127.0.0.1:1/mcp"));
    await settle(api.connectToStdioServer("local", "node"));
    expect(["http://old", "http://new", "http://streamed", "stdio://local", "stdio://none"].map((key) => api.transportOf(key))).toEqual([
      "sse",
      "http",
      "http",
      "stdio",
      null,
    ]);
  });

  it("disconnecting uses the transport's command and forgets the entry even when it fails", async () => {
    await settle(api.connectToHttpServer("remote", "http://127.0.0.1:4000/mcp"));
    desktop.shell.on("mcp_http_disconnect", () => ({ err: "gone" }));
    await settle(api.disconnectProject("http://remote"));
    expect(console.warn).toHaveBeenCalledWith("[MCP] Error disconnecting HTTP:", "gone");
    expect(api.mcpManager.connections.size).toBe(0);
    expect(api.isConnectedTo("http://remote")).toBe(false);
  });
});

describe("the active key", () => {
  it("disconnecting the active key promotes the first remaining one in connect order", async () => {
    desktop.peer.hasWidgets = true;
    await settle(api.connectToProject("/a"));
    desktop.peer.hasWidgets = false;
    await settle(api.connectToStdioServer("b", "node"));
    await settle(api.connectToStdioServer("c", "node"));
    expect(api.activeProjectPath).toBe("stdio://c");

    api.setActiveProject("stdio://b");
    expect(localStorage.getItem("zandor_widgets_port")).toBeNull();
    api.setActiveProject("/a");
    expect(localStorage.getItem("zandor_widgets_port")).toBe("3005");
    api.setActiveProject("nobody");
    expect(api.activeProjectPath).toBe("/a");

    await settle(api.disconnectProject("/a"));
    expect(api.activeProjectPath).toBe("stdio://b");
    expect(api.currentConnectionId).toBe(api.connections.get("stdio://b")!.mcpConnectionId);
    await settle(api.disconnectProject("stdio://c"));
    expect(api.activeProjectPath).toBe("stdio://b");
    await settle(api.disconnectProject("stdio://b"));
    expect(api.activeProjectPath).toBeNull();
    expect(api.isConnected()).toBe(false);
    expect(localStorage.getItem("zandor_widgets_port")).toBeNull();
  });
});
