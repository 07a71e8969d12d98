import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createProjectStore, type ProjectStore } from "@/projects/store";
import { createReloader, useReloadNoticeStore, type GlobalConnection, type Reloader } from "../reloader";

type Step = { kind: "disconnect" | "connect"; path: string; args?: unknown[]; done: () => void; fail: (e: unknown) => void };

/** An MCP client whose every call waits until the test settles it. */
function scriptedApi() {
  const steps: Step[] = [];
  const call = (kind: Step["kind"]) => (path: string, ...args: unknown[]) =>
    new Promise<void>((resolve, reject) => steps.push({ kind, path, args, done: resolve, fail: reject }));
  return { steps, api: { disconnectProject: call("disconnect"), connectToProject: call("connect") } };
}

let store: ProjectStore;
let client: ReturnType<typeof scriptedApi>;
let connections: GlobalConnection[];
let reloader: Reloader;
let switched: number;
const onSwitched = () => switched++;
let tabId: string;

const notices = () => useReloadNoticeStore.getState().notices;
const tab = () => store.getState().tabs.find((t) => t.id === tabId)!;
const payload = (timestamp: number, changedFiles = ["/home/dev/proj/src/tools/weather.ts"]) => ({
  projectPath: "/home/dev/proj",
  changedFiles,
  timestamp,
});
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  useReloadNoticeStore.setState({ notices: [] });
  store = createProjectStore();
  tabId = store.getState().addTab({ name: "proj", path: "/home/dev/proj" });
  store.getState().updateTabConnection(tabId, { isConnected: true });
  client = scriptedApi();
  connections = [];
  switched = 0;
  window.addEventListener("project-switched", onSwitched);
  reloader = createReloader({
    api: client.api,
    projects: () => store.getState(),
    setConnection: (c) => connections.push(c),
  });
  for (const level of ["log", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  window.removeEventListener("project-switched", onSwitched);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a reload", () => {
  it("that succeeds: pending, reloading, success, gone after 3 s; the tab and the frame are told", async () => {
    reloader.handleFileChange(payload(1700000001));
    expect(notices()).toEqual([
      {
        id: "/home/dev/proj-1700000001",
        projectPath: "/home/dev/proj",
        projectName: "proj",
        changedFiles: ["/home/dev/proj/src/tools/weather.ts"],
        timestamp: 1700000001,
        status: "pending",
      },
    ]);
    await vi.advanceTimersByTimeAsync(499);
    expect(client.steps).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(notices()[0].status).toBe("reloading");
    expect(tab()).toMatchObject({ isConnecting: true, connectionError: null });
    expect(client.steps.map((s) => s.kind)).toEqual(["disconnect"]);
    client.steps[0].done();
    await flush();
    expect(client.steps[1]).toMatchObject({ kind: "connect", path: "/home/dev/proj", args: ["npx", ["tsx", "src/index.ts"]] });
    client.steps[1].done();
    await flush();
    expect(tab()).toMatchObject({ isConnected: true, isConnecting: false });
    expect(connections).toEqual([{ connected: true, status: "connected" }]);
    expect(notices()[0].status).toBe("success");
    expect(switched).toBe(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(notices()).toEqual([]);
  });

  it.each([
    ["an error", new Error("Failed to initialize MCP connection after 5 attempts: boom"), "Failed to initialize MCP connection after 5 attempts: boom"],
    ["a plain text", "Command 'npx' not found.", "Reload failed"],
  ])("whose reconnect fails with %s keeps the notice and marks the tab; Retry runs it again", async (_n, thrown, message) => {
    reloader.handleFileChange(payload(1700000002));
    await vi.advanceTimersByTimeAsync(500);
    client.steps[0].done();
    await flush();
    client.steps[1].fail(thrown);
    await flush();
    expect(tab()).toMatchObject({ isConnected: false, isConnecting: false, connectionError: message });
    expect(connections).toEqual([{ connected: false, status: "disconnected" }]);
    expect(notices()[0]).toMatchObject({ status: "error", error: message });
    await vi.advanceTimersByTimeAsync(10000);
    expect(notices()).toHaveLength(1);
    expect(switched).toBe(0);

    // A disconnected tab ignores further changes until it is connected again.
    reloader.handleFileChange(payload(1700000003));
    expect(console.log).toHaveBeenCalledWith("[HotReload] Project not connected, skipping reload");
    expect(notices()[0].timestamp).toBe(1700000002);

    const retry = reloader.retryReload(notices()[0]);
    await flush();
    expect(notices()[0]).toEqual(expect.objectContaining({ status: "reloading" }));
    expect(notices()[0]).not.toHaveProperty("error");
    client.steps[2].done();
    await flush();
    client.steps[3].done();
    await retry;
    expect(notices()[0].status).toBe("success");
  });

  it("of a project without a tab does nothing but say so", async () => {
    reloader.handleFileChange({ ...payload(1), projectPath: "/elsewhere" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(console.log).toHaveBeenCalledWith("[HotReload] No tab found for project:", "/elsewhere");
    expect(notices()).toEqual([]);
    expect(client.steps).toEqual([]);
  });

  it("a second change replaces the notice; both reloads run, one after the other", async () => {
    reloader.handleFileChange(payload(1700000010));
    await vi.advanceTimersByTimeAsync(300);
    reloader.handleFileChange(payload(1700000011, ["a.ts", "b.ts", "c.ts"]));
    expect(notices().map((n) => n.id)).toEqual(["/home/dev/proj-1700000011"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(client.steps.map((s) => s.kind)).toEqual(["disconnect"]);
    // The second reload's time has come, but the first is still reconnecting.
    await vi.advanceTimersByTimeAsync(300);
    client.steps[0].done();
    await flush();
    expect(client.steps.map((s) => s.kind)).toEqual(["disconnect", "connect"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(client.steps).toHaveLength(2);
    client.steps[1].done();
    await flush();
    expect(client.steps.map((s) => s.kind)).toEqual(["disconnect", "connect", "disconnect"]);
    client.steps[2].done();
    await flush();
    client.steps[3].done();
    await flush();
    expect(client.steps.map((s) => s.kind)).toEqual(["disconnect", "connect", "disconnect", "connect"]);
    // The replaced notice's status changes are dropped; the current one ends as success.
    expect(notices()).toEqual([expect.objectContaining({ id: "/home/dev/proj-1700000011", status: "success" })]);
    expect(switched).toBe(2);
  });
});
