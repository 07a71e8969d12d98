import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  addFromSwitcher,
  chooseAllProjects,
  connectFromScreen,
  reconnectTab,
  removeProjectTab,
  switchToTab,
  toggleTab,
  watchLostConnections,
  type ConnectionApi,
  type FlowDeps,
} from "../connect-flows";
import { createProjectStore, PROJECT_SWITCHED_EVENT } from "../store";
import { newProjectRecord, type ProjectRecord } from "@/project-records/types";

const NOW = new Date("2025-03-01T10:00:00.000Z");
const CREATED = "2025-01-01T00:00:00.000Z";

const records: Record<"zandor" | "stdio" | "http", ProjectRecord> = {
  zandor: { ...newProjectRecord("demo", "/home/u/demo"), lastConnected: CREATED },
  stdio: {
    name: "Local",
    path: "stdio://Local",
    connectionType: "stdio",
    command: "node",
    args: ["server.mjs"],
    env: { MODE: "test" },
    hasWidgets: false,
    widgetsPort: 0,
    mcpServerPath: "",
    lastConnected: CREATED,
  },
  http: {
    name: "Remote",
    path: "http://Remote",
    connectionType: "http",
    url: "http://127.0.0.1:9/mcp",
    headers: { Authorization: "Bearer tok-123", "X-Team": "a" },
    hasWidgets: false,
    widgetsPort: 0,
    mcpServerPath: "",
    lastConnected: CREATED,
  },
};

/** A client whose connect answers the test decides; it remembers what is connected. */
function fakeApi(outcome: { fail?: unknown; port?: number | null } = {}) {
  const connected = new Set<string>();
  let active: string | null = null;
  const settle = async (key: string) => {
    if (outcome.fail !== undefined) throw outcome.fail;
    connected.add(key);
    active = key;
  };
  const client = {
    connectToProject: vi.fn((path: string) => settle(path)),
    connectToStdioServer: vi.fn((_n: string, _c: string, _a: string[], _e: unknown, key: string) => settle(key)),
    connectToHttpServer: vi.fn((_n: string, _u: string, _h: unknown, key: string) => settle(key)),
    getWidgetsPort: vi.fn(() => outcome.port ?? null),
    disconnectProject: vi.fn(async (key: string) => {
      connected.delete(key);
      if (active === key) active = null;
    }),
    isConnectedTo: vi.fn((key: string) => connected.has(key)),
    setActiveProject: vi.fn((key: string) => {
      if (connected.has(key)) active = key;
    }),
  };
  return { client, connected, active: () => active, outcome };
}

function makeDeps(client: ConnectionApi) {
  const store = createProjectStore();
  const events: Array<[string, Record<string, unknown>]> = [];
  const deps: FlowDeps = {
    api: client,
    projects: store,
    setConnection: vi.fn(),
    fetchModels: vi.fn(async () => {}),
    trackEvent: (name, props) => void events.push([name, props]),
    dispatchSwitched: () => window.dispatchEvent(new CustomEvent(PROJECT_SWITCHED_EVENT)),
    now: () => NOW,
    reconnectDelayMs: 100,
  };
  return { deps, store, events };
}

let switched = 0;
const onSwitched = () => switched++;
beforeEach(() => {
  localStorage.clear();
  switched = 0;
  window.addEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  window.removeEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("connecting a record by type", () => {
  test.each(["zandor", "stdio", "http"] as const)("%s: the client gets the record's fields", async (type) => {
    const { client } = fakeApi({ port: 3005 });
    const { deps } = makeDeps(client);
    await connectFromScreen(records[type], deps);
    const r = records[type];
    if (type === "zandor") expect(client.connectToProject).toHaveBeenCalledWith(r.path, "npx", ["tsx", "src/index.ts"], { name: r.name });
    if (type === "stdio") expect(client.connectToStdioServer).toHaveBeenCalledWith("Local", "node", ["server.mjs"], { MODE: "test" }, r.path);
    if (type === "http") expect(client.connectToHttpServer).toHaveBeenCalledWith("Remote", r.url, r.headers, r.path);
  });

  test("a record without a type connects as a framework project; missing command and URL become empty", async () => {
    const { client } = fakeApi();
    const { deps } = makeDeps(client);
    await connectFromScreen({ name: "old", path: "/p/old" }, deps);
    expect(client.connectToProject).toHaveBeenCalledWith("/p/old", "npx", ["tsx", "src/index.ts"], { name: "old" });
    await connectFromScreen({ name: "s", path: "stdio://s", connectionType: "stdio" }, deps);
    expect(client.connectToStdioServer).toHaveBeenLastCalledWith("s", "", [], undefined, "stdio://s");
    await connectFromScreen({ name: "h", path: "http://h", connectionType: "http" }, deps);
    expect(client.connectToHttpServer).toHaveBeenLastCalledWith("h", "", undefined, "http://h");
  });
});

describe("the connection screen's road", () => {
  test.each(["zandor", "stdio", "http"] as const)("%s succeeds: tab, recent list, connection, analytics, token", async (type) => {
    const { client } = fakeApi({ port: 3007 });
    const { deps, store, events } = makeDeps(client);
    const tabId = await connectFromScreen(records[type], deps);
    const tab = store.getState().tabs.find((t) => t.id === tabId)!;
    expect(tab).toMatchObject({ isConnected: true, isConnecting: false, connectionError: null });
    expect(tab.project.lastConnected).toBe(NOW.toISOString());
    expect(tab.project.widgetsPort).toBe(type === "zandor" ? 3007 : 0);
    expect(store.getState().recentProjects).toEqual([tab.project]);
    expect(deps.setConnection).toHaveBeenCalledWith({ connected: true, status: "connected" });
    expect(tab.auth).toEqual(type === "http" ? { jwtToken: "tok-123" } : {});
    expect(events).toEqual(
      type === "zandor"
        ? [
            ["project_connection_started", { project_name: "demo", project_path: "/home/u/demo" }],
            ["project_connected", { project_name: "demo", project_path: "/home/u/demo", has_widgets: false }],
          ]
        : [],
    );
    expect(deps.fetchModels).not.toHaveBeenCalled();
    expect(switched).toBe(0);
  });

  test("a framework project without a widget server keeps its port", async () => {
    const { client } = fakeApi({ port: null });
    const { deps, store } = makeDeps(client);
    await connectFromScreen(records.zandor, deps);
    expect(store.getState().tabs[0].project.widgetsPort).toBe(3001);
  });

  test.each([
    ["an error object shows its message", new Error("spawn failed"), "spawn failed"],
    ["a native text shows beneath Connection failed", "Failed to spawn process: No such file", "Connection failed\nFailed to spawn process: No such file"],
    ["an empty native text shows Connection failed alone", "", "Connection failed"],
  ])("failure: %s; the recent list is untouched", async (_name, failure, shown) => {
    for (const type of ["zandor", "stdio", "http"] as const) {
      const { client } = fakeApi({ fail: failure });
      const { deps, store, events } = makeDeps(client);
      const tabId = await connectFromScreen(records[type], deps);
      const tab = store.getState().tabs.find((t) => t.id === tabId)!;
      expect(tab).toMatchObject({ isConnected: false, isConnecting: false, connectionError: shown, auth: {} });
      expect(tab.project).toEqual(records[type]);
      expect(store.getState().recentProjects).toEqual([]);
      expect(deps.setConnection).not.toHaveBeenCalled();
      expect(events.map(([name]) => name)).toEqual(type === "zandor" ? ["project_connection_started"] : []);
    }
  });

  test("the tab shows connecting while the client works", async () => {
    let release!: () => void;
    const { client } = fakeApi();
    client.connectToStdioServer.mockImplementation(() => new Promise<void>((resolve) => (release = resolve)));
    const { deps, store } = makeDeps(client);
    const pending = connectFromScreen(records.stdio, deps);
    expect(store.getState().tabs[0]).toMatchObject({ isConnecting: true, isConnected: false });
    release();
    await pending;
    expect(store.getState().tabs[0]).toMatchObject({ isConnecting: false, isConnected: true });
  });
});

describe("the switcher's road", () => {
  test.each(["zandor", "stdio", "http"] as const)("%s succeeds: active first, one switch event, models fetched, no token", async (type) => {
    const { client } = fakeApi({ port: 3009 });
    const { deps, store, events } = makeDeps(client);
    const other = store.getState().addTab(records.stdio);
    const closeDialog = vi.fn();
    const pending = addFromSwitcher(records[type], deps, closeDialog);
    // Before the connection finishes the new tab is already active and announced.
    const added = store.getState().tabs[1].id;
    expect(store.getState().activeTabId).toBe(added);
    expect(closeDialog).toHaveBeenCalledTimes(1);
    expect(switched).toBe(1);
    await pending;
    const tab = store.getState().tabs[1];
    expect(tab).toMatchObject({ isConnected: true, isConnecting: false, auth: {} });
    expect(tab.project.lastConnected).toBe(NOW.toISOString());
    expect(tab.project.widgetsPort).toBe(type === "zandor" ? 3009 : 0);
    expect(store.getState().recentProjects).toEqual([tab.project]);
    expect(deps.fetchModels).toHaveBeenCalledTimes(1);
    expect(events).toEqual([]);
    expect(store.getState().activeTabId).not.toBe(other);
  });

  test("failure leaves the tab with its error and the recent list alone", async () => {
    const { client } = fakeApi({ fail: "Failed to connect to 127.0.0.1 port 9: Connection refused" });
    const { deps, store } = makeDeps(client);
    await addFromSwitcher(records.http, deps);
    expect(store.getState().tabs[0]).toMatchObject({
      isConnected: false,
      isConnecting: false,
      connectionError: "Connection failed\nFailed to connect to 127.0.0.1 port 9: Connection refused",
    });
    expect(store.getState().recentProjects).toEqual([]);
    expect(deps.fetchModels).not.toHaveBeenCalled();
  });
});

describe("reconnecting", () => {
  test("success is filed as a first connection's: new port and time, front of the recent list; failure reports disconnected", async () => {
    const fake = fakeApi({ port: 3011 });
    const { deps, store } = makeDeps(fake.client);
    // A project whose first connection failed, next to one connected before.
    const id = store.getState().addTab(records.zandor);
    store.getState().updateTabConnection(id, { connectionError: "old" });
    store.getState().addRecentProject(records.stdio);
    await reconnectTab(id, deps);
    expect(store.getState().tabs[0]).toMatchObject({ isConnected: true, isConnecting: false, connectionError: null });
    const filed = { ...records.zandor, widgetsPort: 3011, lastConnected: NOW.toISOString() };
    expect(store.getState().tabs[0].project).toEqual(filed);
    expect(store.getState().recentProjects).toEqual([filed, records.stdio]);
    expect(JSON.parse(localStorage.getItem("quillory_recent_projects") ?? "[]")[0]).toEqual(filed);

    fake.outcome.fail = new Error("gone");
    store.getState().updateTabConnection(id, { isConnected: false });
    await reconnectTab(id, deps);
    expect(store.getState().tabs[0]).toMatchObject({ isConnected: false, isConnecting: false, connectionError: "gone" });
    expect(deps.setConnection).toHaveBeenLastCalledWith({ connected: false, status: "disconnected" });
  });

  test("an OAuth sign-in's token is the bearer of the next HTTP connection, unless the record has its own", async () => {
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const plain = { ...records.http, path: "http://Plain", headers: { "X-Team": "a" } };
    const signedIn = { oauthState: { currentToken: { access_token: "at-9" } } };
    const bare = store.getState().addTab(plain);
    const own = store.getState().addTab(records.http);
    for (const id of [bare, own]) store.getState().updateTabAuth(id, signedIn);
    await reconnectTab(bare, deps);
    await reconnectTab(own, deps);
    const headersSent = fake.client.connectToHttpServer.mock.calls.map((call) => call[2]);
    expect(headersSent).toEqual([{ "X-Team": "a", Authorization: "Bearer at-9" }, records.http.headers]);
    // Neither the tab's record nor the recent list takes the token.
    expect(store.getState().tabs[0].project.headers).toEqual({ "X-Team": "a" });
    expect(store.getState().recentProjects.find((r) => r.path === "http://Plain")?.headers).toEqual({ "X-Team": "a" });
  });

  test("reconnecting a tab that is not active leaves the client on the active tab", async () => {
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const idle = store.getState().addTab(records.stdio);
    await connectFromScreen(records.http, deps);
    expect(fake.active()).toBe("http://Remote");
    await reconnectTab(idle, deps);
    expect(fake.connected.has("stdio://Local")).toBe(true);
    expect(fake.active()).toBe("http://Remote");
  });

  test("the switch disconnects a connected tab, connects an idle one, ignores a connecting one", async () => {
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const id = await connectFromScreen(records.stdio, deps);
    await toggleTab(id, deps);
    expect(fake.client.disconnectProject).toHaveBeenCalledWith("stdio://Local");
    expect(store.getState().tabs[0]).toMatchObject({ isConnected: false, isConnecting: false });
    expect(deps.setConnection).toHaveBeenLastCalledWith({ connected: false, status: "disconnected" });
    await toggleTab(id, deps);
    expect(store.getState().tabs[0].isConnected).toBe(true);
    expect(fake.client.connectToStdioServer).toHaveBeenCalledTimes(2);

    store.getState().updateTabConnection(id, { isConnected: false, isConnecting: true });
    await toggleTab(id, deps);
    expect(fake.client.connectToStdioServer).toHaveBeenCalledTimes(2);
    expect(fake.client.disconnectProject).toHaveBeenCalledTimes(1);
  });

  test("a failed disconnect changes nothing", async () => {
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const id = await connectFromScreen(records.stdio, deps);
    fake.client.disconnectProject.mockRejectedValueOnce("busy");
    await toggleTab(id, deps);
    expect(store.getState().tabs[0].isConnected).toBe(true);
  });
});

describe("switching and the all-projects mode", () => {
  async function twoConnected() {
    const fake = fakeApi();
    const made = makeDeps(fake.client);
    const a = await connectFromScreen(records.stdio, made.deps);
    const b = await connectFromScreen(records.http, made.deps);
    switched = 0;
    return { ...made, fake, a, b };
  }

  test("choosing another connected tab points the client at it and announces one switch", async () => {
    const { deps, store, fake, a } = await twoConnected();
    expect(switchToTab(a, deps)).toBe(true);
    expect(store.getState().activeTabId).toBe(a);
    expect(fake.active()).toBe("stdio://Local");
    expect(switched).toBe(1);
  });

  test("choosing the active tab with the mode off only closes; with the mode on it leaves the mode", async () => {
    const { deps, store, b } = await twoConnected();
    expect(switchToTab(b, deps)).toBe(false);
    expect(switched).toBe(0);
    chooseAllProjects(deps);
    expect(store.getState().isAllMode).toBe(true);
    expect(switched).toBe(2);
    switched = 0;
    expect(switchToTab(b, deps)).toBe(true);
    expect(store.getState().isAllMode).toBe(false);
    expect(store.getState().activeTabId).toBe(b);
    expect(switched).toBe(1);
  });

  test("a tab whose server is not connected becomes active without connecting", async () => {
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const idle = store.getState().addTab(records.stdio);
    await connectFromScreen(records.http, deps);
    switched = 0;
    switchToTab(idle, deps);
    expect(store.getState().activeTabId).toBe(idle);
    expect(fake.client.connectToStdioServer).not.toHaveBeenCalled();
    expect(switched).toBe(1);
  });
});

describe("removing a tab", () => {
  test("removing the active tab hands the client the tab the store makes active", async () => {
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const a = await connectFromScreen(records.stdio, deps);
    const b = await connectFromScreen(records.http, deps);
    const c = await connectFromScreen(records.zandor, deps);
    store.getState().setActiveTab(b);
    await removeProjectTab(b, deps);
    expect(fake.client.disconnectProject).toHaveBeenCalledWith("http://Remote");
    expect(store.getState().tabs.map((t) => t.id)).toEqual([a, c]);
    expect(store.getState().activeTabId).toBe(a);
    expect(fake.active()).toBe("stdio://Local");
    expect(deps.setConnection).toHaveBeenLastCalledWith({ connected: true, status: "connected" });
  });

  test("when the client lost the next tab's server, it is reconnected after 100 ms and announced", async () => {
    vi.useFakeTimers();
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const a = store.getState().addTab(records.stdio);
    const b = await connectFromScreen(records.http, deps);
    await removeProjectTab(b, deps);
    expect(store.getState().activeTabId).toBe(a);
    expect(fake.client.connectToStdioServer).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(99);
    expect(fake.client.connectToStdioServer).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.client.connectToStdioServer).toHaveBeenCalledTimes(1);
    expect(store.getState().tabs[0].isConnected).toBe(true);
    expect(switched).toBe(1);
  });

  test("a failed disconnect still removes the tab; removing the last tab leaves none", async () => {
    const fake = fakeApi();
    const { deps, store } = makeDeps(fake.client);
    const a = await connectFromScreen(records.stdio, deps);
    fake.client.disconnectProject.mockRejectedValueOnce(new Error("stuck"));
    await removeProjectTab(a, deps);
    expect(store.getState().tabs).toEqual([]);
    expect(store.getState().activeTabId).toBeNull();
  });
});

describe("a server lost under a call", () => {
  test("its tabs turn disconnected with the reason; other tabs stay as they are", () => {
    const { client } = fakeApi();
    const { deps, store } = makeDeps(client);
    let tell: (key: string, reason: string) => void = () => {};
    const stop = watchLostConnections(deps, { onConnectionLost: (listener) => ((tell = listener), () => {}) });
    const other = store.getState().addTab(records.http);
    const dead = store.getState().addTab(records.stdio);
    for (const id of [other, dead]) store.getState().updateTabConnection(id, { isConnected: true });
    tell(records.stdio.path, "Empty response from MCP server (process may have exited)");
    const [httpTab, stdioTab] = store.getState().tabs;
    expect(stdioTab).toMatchObject({
      isConnected: false,
      isConnecting: false,
      connectionError: "Empty response from MCP server (process may have exited)",
    });
    expect(httpTab).toMatchObject({ isConnected: true, connectionError: null });
    expect(deps.setConnection).toHaveBeenCalledWith({ connected: false, status: "disconnected" });
    stop();
  });
});
