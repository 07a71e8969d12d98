// The page's client of the project file watchers: the watcher commands, the
// change-event subscription and a short per-project debounce.
import { invoke, isDesktopApp, listen, type UnlistenFn } from "@/native";

export interface FileChangedPayload {
  projectPath: string;
  changedFiles: string[];
  /** Whole seconds. */
  timestamp: number;
}

export type FilesChangedCallback = (payload: FileChangedPayload) => void;

export const FILE_CHANGED_EVENT = "mcp-file-changed";

const config = { enabled: true, debounceMs: 100 };
let unlisten: UnlistenFn | null = null;
// Bumped by every (re)subscription and clean-up, so a subscription that
// resolves after it was no longer wanted is dropped at once instead of leaking.
let subscription = 0;
const callbacks = new Map<string, FilesChangedCallback>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();

function cancelTimer(projectPath: string): void {
  const timer = timers.get(projectPath);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(projectPath);
}

export async function startFileWatcher(projectPath: string): Promise<boolean> {
  if (!isDesktopApp()) {
    console.log("[HotReload] File watching is skipped outside the desktop app");
    return false;
  }
  try {
    await invoke("start_file_watcher", { projectPath });
    console.log("[HotReload] Started watching:", projectPath);
    return true;
  } catch (error) {
    console.error("[HotReload] Failed to start watching:", error);
    return false;
  }
}

export async function stopFileWatcher(projectPath: string): Promise<boolean> {
  if (!isDesktopApp()) return false;
  cancelTimer(projectPath);
  try {
    await invoke("stop_file_watcher", { projectPath });
    console.log("[HotReload] Stopped watching:", projectPath);
    return true;
  } catch (error) {
    console.error("[HotReload] Failed to stop watching:", error);
    return false;
  }
}

/** One callback per project; a later one replaces it. */
export function onProjectFilesChanged(projectPath: string, callback: FilesChangedCallback): () => void {
  callbacks.set(projectPath, callback);
  return () => {
    callbacks.delete(projectPath);
  };
}

function onFileChanged(raw: unknown): void {
  const payload = raw as Partial<FileChangedPayload> | null;
  if (!payload || typeof payload.projectPath !== "string") return;
  const { projectPath, changedFiles, timestamp } = payload;
  console.log("[HotReload] File change detected:", projectPath, changedFiles, timestamp);
  if (!config.enabled) {
    console.log("[HotReload] Hot reload disabled, ignoring change");
    return;
  }
  cancelTimer(projectPath);
  timers.set(
    projectPath,
    setTimeout(() => {
      timers.delete(projectPath);
      callbacks.get(projectPath)?.({
        projectPath,
        changedFiles: Array.isArray(changedFiles) ? changedFiles : [],
        timestamp: typeof timestamp === "number" ? timestamp : 0,
      });
    }, config.debounceMs),
  );
}

export async function initHotReloadListener(): Promise<void> {
  if (!isDesktopApp()) {
    console.log("[HotReload] Hot reload is disabled outside the desktop app");
    return;
  }
  unlisten?.();
  unlisten = null;
  const mine = ++subscription;
  try {
    const stop = await listen(FILE_CHANGED_EVENT, onFileChanged);
    if (mine !== subscription) {
      stop();
      return;
    }
    unlisten = stop;
    console.log("[HotReload] Event listener initialized");
  } catch (error) {
    console.error("[HotReload] Failed to initialize event listener:", error);
  }
}

export function cleanupHotReload(): void {
  subscription++;
  unlisten?.();
  unlisten = null;
  for (const timer of timers.values()) clearTimeout(timer);
  timers.clear();
  callbacks.clear();
  console.log("[HotReload] Cleaned up");
}

export function setHotReloadEnabled(enabled: boolean): void {
  config.enabled = enabled;
  console.log("[HotReload] Enabled:", enabled);
}

export const hotReload = {
  startFileWatcher,
  stopFileWatcher,
  onProjectFilesChanged,
  initHotReloadListener,
  cleanupHotReload,
  setHotReloadEnabled,
};
