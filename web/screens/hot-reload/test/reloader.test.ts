import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { createProjectStore, type ProjectStore } from "@/stores/projects/store";
import {
  createReloader,
  firstErrorLine,
  headline,
  useReloadNoticeStore,
  type GlobalConnection,
  type ReloadDeps,
  type Reloader,
  type ServerLogLine,
} from "../reloader";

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
  useReloadNoticeStore.setState({ notices: [], recovering: [] });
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
    expect(client.steps[1]).toMatchObject({ kind: "connect", path: "/home/dev/proj", args: ["npx", ["tsx", "src/index.ts"], { name: "proj" }] });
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

describe("after a failed reload", () => {
  const PATH = "/home/dev/proj";
  type Watch = (projectPath: string) => Promise<boolean>;
  let watcher: { start: Mock<Watch>; stop: Mock<Watch> };
  let log: ServerLogLine[];
  let recorded: string[];

  beforeEach(() => {
    watcher = { start: vi.fn<Watch>(async () => true), stop: vi.fn<Watch>(async () => true) };
    log = [{ level: "info", message: "older run", project_path: PATH }];
    recorded = [];
    const deps: ReloadDeps = {
      api: client.api,
      projects: () => store.getState(),
      setConnection: (c) => connections.push(c),
      watcher,
      // The log ends where it stands when the reload starts; the failing start writes after it.
      serverLog: { end: async () => log.length, since: async (position) => log.slice(position) },
      recordConnected: (id) => {
        recorded.push(id);
        store.getState().updateTabConnection(id, { isConnected: true, isConnecting: false });
      },
    };
    reloader = createReloader(deps);
  });

  async function failOnce(timestamp: number, lines: ServerLogLine[]) {
    reloader.handleFileChange(payload(timestamp));
    await vi.advanceTimersByTimeAsync(500);
    client.steps.at(-1)!.done();
    await flush();
    log.push(...lines);
    client.steps.at(-1)!.fail(new Error("Failed to initialize MCP connection after 5 attempts: MCP server process exited (exit status 1)"));
    await flush();
  }

  it("the project stays watched, and the next change reconnects it with no click", async () => {
    await failOnce(1700000020, [
      { level: "info", message: "file:///home/dev/proj/src/index.ts:3", project_path: PATH },
      { level: "error", message: "SyntaxError: /home/dev/proj/src/index.ts: ';' expected.", project_path: PATH },
    ]);
    expect(watcher.start).toHaveBeenCalledWith(PATH);
    expect(tab()).toMatchObject({ isConnected: false, connectionError: expect.stringContaining("exit status 1") });
    expect(notices()[0]).toMatchObject({
      status: "error",
      serverError: "SyntaxError: /home/dev/proj/src/index.ts: ';' expected.",
    });

    // The fix is saved: a new notice, a reload, and the project is back.
    reloader.handleFileChange(payload(1700000021));
    expect(notices()).toEqual([expect.objectContaining({ id: `${PATH}-1700000021`, status: "pending" })]);
    await vi.advanceTimersByTimeAsync(500);
    client.steps.at(-1)!.done();
    await flush();
    expect(client.steps.at(-1)).toMatchObject({ kind: "connect", path: PATH });
    client.steps.at(-1)!.done();
    await flush();
    expect(tab()).toMatchObject({ isConnected: true, isConnecting: false });
    expect(recorded).toEqual([tabId]);
    expect(notices()[0].status).toBe("success");
    expect(useReloadNoticeStore.getState().recovering).toEqual([]);

    // Connected again, a change reloads as before; once disconnected with no failure, changes are ignored.
    store.getState().updateTabConnection(tabId, { isConnected: false });
    reloader.handleFileChange(payload(1700000022));
    expect(console.log).toHaveBeenCalledWith("[HotReload] Project not connected, skipping reload");
  });

  it("keeps trying while the source stays broken, each notice naming the server's first error line", async () => {
    await failOnce(1700000030, [{ level: "error", message: "Cannot find module './tools.js'", project_path: PATH }]);
    expect(notices()[0].serverError).toBe("Cannot find module './tools.js'");
    await failOnce(1700000031, []);
    expect(notices()).toEqual([expect.objectContaining({ id: `${PATH}-1700000031`, status: "error" })]);
    expect(notices()[0]).not.toHaveProperty("serverError");
    expect(watcher.start).toHaveBeenCalledTimes(2);
  });

  it("the failure notice goes when the project connects on another road; a removed tab is no longer watched", async () => {
    await failOnce(1700000040, []);
    store.getState().updateTabConnection(tabId, { isConnected: true, connectionError: null });
    reloader.followTabs();
    expect(notices()).toEqual([]);
    expect(useReloadNoticeStore.getState().recovering).toEqual([]);
    expect(watcher.stop).not.toHaveBeenCalled();

    await failOnce(1700000041, []);
    store.getState().removeTab(tabId);
    reloader.followTabs();
    expect(notices()).toEqual([]);
    expect(watcher.stop).toHaveBeenCalledWith(PATH);
    expect(useReloadNoticeStore.getState().recovering).toEqual([]);
  });
});

describe("the server's error line", () => {
  const at = (level: string, message: string, project_path = "/p"): ServerLogLine => ({ level, message, project_path });
  it.each([
    ["a named error after the source echo", [at("info", "file:///p/src/index.ts:1"), at("error", 'throw new Error("x");'), at("error", "Error [ERR_MODULE_NOT_FOUND]: Cannot find package 'zod'")], "Error [ERR_MODULE_NOT_FOUND]: Cannot find package 'zod'"],
    ["a line the store counts as an error, stack frames passed over", [at("error", "at load (file:///x.mjs:1:1)"), at("error", "Failed to start server: boom")], "Failed to start server: boom"],
    ["another project's lines left out", [at("error", "TypeError: elsewhere", "/other"), at("info", "listening")], null],
    ["nothing written", [], null],
  ])("%s", (_name, lines, expected) => {
    expect(firstErrorLine(lines, "/p")).toBe(expected);
  });

  it("the card takes a failure's first line", () => {
    expect(headline("Failed to connect: exit status 1\nstderr line")).toBe("Failed to connect: exit status 1");
    expect(headline(undefined)).toBe("");
  });
});
