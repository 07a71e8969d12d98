import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "@/native/shell/core";
import "@/native/shell/event";
import { installFakeShell, countNativeRequests, type FakeShell } from "@/native/test/fake-shell";
import {
  cleanupHotReload,
  initHotReloadListener,
  onProjectFilesChanged,
  startFileWatcher,
  stopFileWatcher,
  type FileChangedPayload,
} from "../client";

let shell: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell();
  for (const cmd of ["start_file_watcher", "stop_file_watcher", "event:unlisten"]) shell.on(cmd, () => ({ ok: null }));
  shell.on("event:listen", () => ({ ok: 3 }));
  for (const level of ["log", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanupHotReload();
  shell.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const change = (projectPath: string, n: number): FileChangedPayload => ({
  projectPath,
  changedFiles: [`${projectPath}/src/f${n}.ts`],
  timestamp: 1700000000 + n,
});

async function listening() {
  const init = initHotReloadListener();
  await vi.advanceTimersByTimeAsync(0);
  await init;
}

describe("the change debounce", () => {
  it("three events 30 ms apart give one call, 100 ms after the third, with its payload", async () => {
    await listening();
    const seen: Array<{ at: number; payload: FileChangedPayload }> = [];
    const t0 = Date.now();
    onProjectFilesChanged("/p", (payload) => seen.push({ at: Date.now() - t0, payload }));
    for (let n = 1; n <= 3; n++) {
      shell.emit("mcp-file-changed", change("/p", n));
      await vi.advanceTimersByTimeAsync(30);
    }
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual([{ at: 160, payload: change("/p", 3) }]);
  });

  it("projects do not delay each other; an unregistered project gets nothing", async () => {
    await listening();
    const seen: string[] = [];
    const stop = onProjectFilesChanged("/a", (p) => seen.push(p.projectPath));
    onProjectFilesChanged("/b", (p) => seen.push(p.projectPath));
    shell.emit("mcp-file-changed", change("/a", 1));
    await vi.advanceTimersByTimeAsync(50);
    shell.emit("mcp-file-changed", change("/b", 1));
    await vi.advanceTimersByTimeAsync(50);
    expect(seen).toEqual(["/a"]);
    stop();
    shell.emit("mcp-file-changed", change("/a", 2));
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual(["/a", "/b"]);
  });

  it("stopFileWatcher cancels a pending call of that project", async () => {
    await listening();
    const seen = vi.fn();
    onProjectFilesChanged("/p", seen);
    shell.emit("mcp-file-changed", change("/p", 1));
    await vi.advanceTimersByTimeAsync(50);
    const stopped = stopFileWatcher("/p");
    await vi.advanceTimersByTimeAsync(200);
    await expect(stopped).resolves.toBe(true);
    expect(seen).not.toHaveBeenCalled();
    expect(shell.calls.at(-1)).toEqual({ cmd: "stop_file_watcher", args: { projectPath: "/p" } });
  });

  it("a clean-up before the subscription is made drops it at once", async () => {
    const init = initHotReloadListener();
    cleanupHotReload();
    await vi.advanceTimersByTimeAsync(0);
    await init;
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["event:listen", "event:unlisten"]);
  });
});

describe("the watcher commands", () => {
  it("answer true, or false on a failure without throwing", async () => {
    const started = startFileWatcher("/p");
    await vi.advanceTimersByTimeAsync(0);
    await expect(started).resolves.toBe(true);
    shell.on("start_file_watcher", () => ({ err: "Project path does not exist: /nope" }));
    const failed = startFileWatcher("/nope");
    await vi.advanceTimersByTimeAsync(0);
    await expect(failed).resolves.toBe(false);
    expect(console.error).toHaveBeenCalledWith("[HotReload] Failed to start watching:", "Project path does not exist: /nope");
  });

  it("outside the desktop app touch nothing native and answer false", async () => {
    shell.remove();
    const requests = countNativeRequests();
    await expect(startFileWatcher("/p")).resolves.toBe(false);
    await expect(stopFileWatcher("/p")).resolves.toBe(false);
    await initHotReloadListener();
    expect(requests.count()).toBe(0);
    requests.stop();
  });
});
