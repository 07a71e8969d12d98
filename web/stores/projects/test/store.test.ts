import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createProjectStore, RECENT_PROJECTS_KEY, type ProjectStore } from "../store";
import { newProjectRecord, tabConnectionState, type ProjectRecord } from "@/project-records/types";

const PORT_KEY = "zandor_widgets_port";
const record = (path: string, widgetsPort = 0, extra: Partial<ProjectRecord> = {}): ProjectRecord => ({
  name: path.split("/").pop()!,
  path,
  widgetsPort,
  ...extra,
});

let store: ProjectStore;
beforeEach(() => {
  localStorage.clear();
  store = createProjectStore();
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("removeTab", () => {
  it.each([
    ["the active last tab: the one before it", "C", "C", "B"],
    ["the active first tab: the new first", "A", "A", "B"],
    ["the active middle tab: the one before it", "B", "B", "A"],
    ["an inactive tab: the active one stays", "C", "A", "C"],
  ])("%s", (_name, active, removed, expected) => {
    const ids: Record<string, string> = {};
    for (const name of ["A", "B", "C"]) ids[name] = store.getState().addTab(record(`/p/${name}`));
    store.getState().setActiveTab(ids[active]);
    store.getState().removeTab(ids[removed]);
    const state = store.getState();
    expect(state.tabs.map((t) => t.project.name)).toEqual(["A", "B", "C"].filter((n) => n !== removed));
    expect(state.activeTabId).toBe(ids[expected]);
    expect(state.project?.name).toBe(expected);
  });

  it("removing the last tab leaves none active; an unknown id changes nothing", () => {
    const id = store.getState().addTab(record("/p/A"));
    store.getState().removeTab("tab_nope");
    expect(store.getState().tabs).toHaveLength(1);
    store.getState().removeTab(id);
    expect(store.getState()).toMatchObject({ tabs: [], activeTabId: null, project: null });
    expect(store.getState().getActiveTab()).toBeNull();
  });

  it("writes the port of the tab that becomes active, and never removes the key", () => {
    const a = store.getState().addTab(record("/p/A", 3101));
    const b = store.getState().addTab(record("/p/B", 0));
    expect(localStorage.getItem(PORT_KEY)).toBe("3101");
    store.getState().addTab(record("/p/C", 3103));
    store.getState().setActiveTab(b);
    store.getState().removeTab(b);
    expect(store.getState().activeTabId).toBe(a);
    expect(localStorage.getItem(PORT_KEY)).toBe("3101");
    store.getState().removeTab(a);
    expect(localStorage.getItem(PORT_KEY)).toBe("3103");
    store.getState().removeTab(store.getState().tabs[0].id);
    expect(localStorage.getItem(PORT_KEY)).toBe("3103");
  });
});

describe("tabs", () => {
  it("a new tab is active, disconnected and without credentials; the same path twice gives two tabs", () => {
    const first = store.getState().addTab(record("/p/A"));
    const second = store.getState().addTab(record("/p/A"));
    expect(first).toMatch(/^tab_\d+_[0-9a-z]{1,9}$/);
    expect(second).not.toBe(first);
    expect(store.getState().tabs[1]).toEqual({
      id: second,
      project: record("/p/A"),
      isConnected: false,
      isConnecting: false,
      connectionError: null,
      auth: {},
    });
    expect(store.getState().activeTabId).toBe(second);
    expect(store.getState().getTabByProjectPath("/p/A")!.id).toBe(first);
  });

  it("port writes: only non-zero ports, and updates only for the active tab", () => {
    localStorage.setItem(PORT_KEY, "1234");
    const a = store.getState().addTab(record("/p/A", 0));
    expect(localStorage.getItem(PORT_KEY)).toBe("1234");
    const b = store.getState().addTab(record("/p/B", 0));
    store.getState().updateTabProject(a, record("/p/A", 3200));
    expect(localStorage.getItem(PORT_KEY)).toBe("1234");
    store.getState().updateTabProject(b, record("/p/B", 3300));
    expect(localStorage.getItem(PORT_KEY)).toBe("3300");
    expect(store.getState().project?.widgetsPort).toBe(3300);
    store.getState().setActiveTab(a);
    expect(localStorage.getItem(PORT_KEY)).toBe("3200");
    store.getState().setActiveTab("nope");
    expect(store.getState().activeTabId).toBe(a);
  });

  it("connection patches, credentials and discovery merge; unknown ids are no-ops", () => {
    const id = store.getState().addTab(record("/p/A"));
    const s = () => store.getState();
    s().updateTabConnection(id, { isConnecting: true });
    expect(tabConnectionState(s().tabs[0])).toBe("connecting");
    s().updateTabConnection(id, { isConnecting: false, isConnected: true });
    expect(s().getConnectedTabs().map((t) => t.id)).toEqual([id]);
    s().updateTabConnection(id, { isConnected: false, connectionError: "boom" });
    expect(tabConnectionState(s().tabs[0])).toBe("error");

    s().updateTabAuth(id, { jwtToken: "j", apiKey: "k" });
    s().updateTabAuth(id, { apiKey: undefined });
    s().setOAuthDiscovery("/p/A", { port: 9 });
    expect(s().getAuthForProject("/p/A")).toEqual({ jwtToken: "j", oauthDiscovery: { port: 9 } });
    expect(console.log).toHaveBeenCalledWith("[ProjectStore] OAuth discovery set for project:", "/p/A");

    const before = s().tabs;
    s().updateTabAuth("gone", { jwtToken: "x" });
    s().updateTabConnection("gone", { isConnected: true });
    s().updateTabProject("gone", record("/x"));
    s().setOAuthDiscovery("/nowhere", {});
    expect(s().tabs).toBe(before);
  });

  it("all-projects mode: switching it on announces a project switch", () => {
    const seen = vi.fn();
    window.addEventListener("project-switched", seen);
    const id = store.getState().addTab(record("/p/A"));
    store.getState().setAllMode(true);
    store.getState().setActiveTab(id);
    expect(store.getState().isAllMode).toBe(true);
    store.getState().setAllMode(false);
    expect(seen).toHaveBeenCalledTimes(1);
    window.removeEventListener("project-switched", seen);
  });
});

describe("recent projects", () => {
  const stored = () => JSON.parse(localStorage.getItem(RECENT_PROJECTS_KEY)!) as ProjectRecord[];

  it("eleven distinct projects keep the newest ten; a known path moves to the front with its new fields", () => {
    for (let n = 1; n <= 11; n++) store.getState().addRecentProject(record(`/p/${n}`));
    expect(store.getState().recentProjects.map((r) => r.name)).toEqual(["11", "10", "9", "8", "7", "6", "5", "4", "3", "2"]);
    expect(stored()).toHaveLength(10);
    store.getState().addRecentProject({ ...record("/p/5"), lastConnected: "2025-01-31T12:34:56.789Z" });
    expect(store.getState().recentProjects[0]).toEqual({ ...record("/p/5"), lastConnected: "2025-01-31T12:34:56.789Z" });
    expect(store.getState().recentProjects.filter((r) => r.path === "/p/5")).toHaveLength(1);
    store.getState().removeRecentProject("/p/5");
    expect(stored().map((r) => r.path)).not.toContain("/p/5");
  });

  it.each([
    ["not JSON", "{oops"],
    ["JSON null", "null"],
    ["an object", '{"path":"/p"}'],
    ["a number", "7"],
  ])("a stored value that is %s reads as empty and is overwritten by the next change", (_name, text) => {
    localStorage.setItem(RECENT_PROJECTS_KEY, text);
    const fresh = createProjectStore();
    expect(fresh.getState().recentProjects).toEqual([]);
    fresh.getState().addRecentProject(record("/p/new"));
    expect(stored()).toEqual([record("/p/new")]);
  });

  it("is read once, when the store is made, keeping only records", () => {
    localStorage.setItem(RECENT_PROJECTS_KEY, JSON.stringify([record("/p/a"), 5, null, { name: "no path" }]));
    const fresh = createProjectStore();
    localStorage.setItem(RECENT_PROJECTS_KEY, "[]");
    expect(fresh.getState().recentProjects).toEqual([record("/p/a")]);
  });

  it("records are stored whole, headers and variables included, and read back so after a restart", () => {
    const http = record("http://remote", 0, {
      connectionType: "http",
      url: "http://127.0.0.1:9/mcp",
      headers: { Authorization: "Bearer s3cret", "X-Api-Key": "k", "X-Team": "blue" },
    });
    const stdio = record("stdio://tool", 0, {
      connectionType: "stdio",
      command: "node",
      args: ["t.mjs"],
      env: { API_KEY: "k3y", GITHUB_TOKEN: "t0k", AUTHOR: "dev", KEYBOARD_LAYOUT: "de" },
    });
    store.getState().addRecentProject(http);
    store.getState().addRecentProject(stdio);
    expect(stored()).toEqual([stdio, http]);
    expect(createProjectStore().getState().recentProjects).toEqual([stdio, http]);
  });
});

it("a new framework record has exactly the fields every maker gives it", () => {
  expect(newProjectRecord("proj", "/home/dev/proj", new Date("2025-01-31T12:34:56.789Z"))).toEqual({
    name: "proj",
    path: "/home/dev/proj",
    hasWidgets: false,
    widgetsPort: 3001,
    mcpServerPath: "/home/dev/proj",
    connectionType: "zandor",
    lastConnected: "2025-01-31T12:34:56.789Z",
  });
});

it("the frame's hooks follow the shared store", async () => {
  const { renderHook, act } = await import("@testing-library/react");
  const { useProjectStore, useProjectTabsCount, useActiveTabStatus, useActiveTabId } = await import("../store");
  const count = renderHook(() => useProjectTabsCount());
  const status = renderHook(() => useActiveTabStatus());
  const active = renderHook(() => useActiveTabId());
  expect([count.result.current, status.result.current, active.result.current]).toEqual([0, null, null]);
  let id = "";
  act(() => {
    id = useProjectStore.getState().addTab({ name: "h", path: "http://h", connectionType: "http" });
    useProjectStore.getState().updateTabConnection(id, { isConnecting: true });
  });
  expect(count.result.current).toBe(1);
  expect(active.result.current).toBe(id);
  expect(status.result.current).toEqual({ connected: false, connecting: true, connectionType: "http", projectPath: "http://h" });
  act(() => useProjectStore.getState().removeTab(id));
  expect(count.result.current).toBe(0);
});
