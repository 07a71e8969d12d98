// Reloading a project after its sources changed: disconnect, connect again,
// and keep one notice per project for the user.
import { create } from "zustand";
import type { FileChangedPayload } from "@/clients/hot-reload/client";
import type { ProjectStoreState } from "@/stores/projects/store";

export type ReloadStatus = "pending" | "reloading" | "success" | "error";

export interface ReloadNotification {
  id: string;
  projectPath: string;
  projectName: string;
  changedFiles: string[];
  timestamp: number;
  status: ReloadStatus;
  error?: string;
  /** With status "error": the first error line the server wrote while it failed to start, when there is one. */
  serverError?: string;
}

interface NoticeState {
  notices: ReloadNotification[];
  /** Projects whose reload failed: still watched, so the next change tries again. */
  recovering: string[];
  setRecovering: (projectPath: string, on: boolean) => void;
  /** Replaces any notice of the same project with this one, at the end. */
  show: (notice: ReloadNotification) => void;
  setStatus: (id: string, status: ReloadStatus, error?: string, serverError?: string) => void;
  dismiss: (id: string) => void;
}

export const useReloadNoticeStore = create<NoticeState>()((set) => ({
  notices: [],
  recovering: [],
  setRecovering: (projectPath, on) =>
    set((state) => {
      const others = state.recovering.filter((path) => path !== projectPath);
      return { recovering: on ? [...others, projectPath] : others };
    }),
  show: (notice) =>
    set((state) => ({
      notices: [...state.notices.filter((n) => n.projectPath !== notice.projectPath), notice],
    })),
  setStatus: (id, status, error, serverError) =>
    set((state) => ({
      notices: state.notices.map((n) => {
        if (n.id !== id) return n;
        const { error: _old, serverError: _oldLine, ...rest } = n;
        if (status !== "error") return { ...rest, status };
        return serverError ? { ...rest, status, error, serverError } : { ...rest, status, error };
      }),
    })),
  dismiss: (id) => set((state) => ({ notices: state.notices.filter((n) => n.id !== id) })),
}));

export interface GlobalConnection {
  connected: boolean;
  status: "connecting" | "connected" | "disconnected";
}

/** The server's log lines as the native log store keeps them. */
export interface ServerLogLine {
  level: string;
  message: string;
  project_path?: string;
}

export interface ReloadDeps {
  api: {
    disconnectProject: (key: string) => Promise<void>;
    connectToProject: (folder: string, command?: string, args?: string[], options?: { name?: string }) => Promise<void>;
  };
  projects: () => Pick<ProjectStoreState, "tabs" | "getTabByProjectPath" | "updateTabConnection">;
  setConnection: (connection: GlobalConnection) => void;
  notices?: () => NoticeState;
  /** The project's watcher, kept running after a failed reload and ended with its tab. */
  watcher?: { start: (projectPath: string) => Promise<unknown>; stop: (projectPath: string) => Promise<unknown> };
  /** The server log: where it ends now, and the lines written from a position on. */
  serverLog?: { end: () => Promise<number>; since: (position: number) => Promise<ServerLogLine[]> };
  /** Files a successful reload as any other connection: the tab's record, its time and the recent list. */
  recordConnected?: (tabId: string, projectPath: string) => void;
}

// "SyntaxError: ...", "Error [ERR_MODULE_NOT_FOUND]: ...", "TypeError: ...".
const NAMED_ERROR = /^(?:Uncaught\s+)?(?:[A-Z][\w$]*)?(?:Error|Exception)\b/;

/**
 * The line that says why a server did not start: its first line naming an
 * error, else its first line the log store counts as an error that is not a
 * stack frame.
 */
export function firstErrorLine(lines: ServerLogLine[], projectPath: string): string | null {
  const own = lines.map((line) => ({ ...line, message: line.message.trim() })).filter((line) => line.project_path === projectPath && line.message !== "");
  const named = own.find((line) => NAMED_ERROR.test(line.message));
  if (named) return named.message;
  return own.find((line) => line.level === "error" && !line.message.startsWith("at "))?.message ?? null;
}

/** The first line of a failure's text: the notice is a card, not a log. */
export function headline(message: string | undefined): string {
  return (message ?? "").split("\n", 1)[0];
}

export const RELOAD_DELAY_MS = 500;
export const SUCCESS_NOTICE_MS = 3000;

export interface Reloader {
  handleFileChange: (payload: FileChangedPayload) => void;
  reloadProject: (id: string, projectPath: string, tabId: string) => Promise<void>;
  retryReload: (notice: ReloadNotification) => Promise<void>;
  dismissNotification: (id: string) => void;
  /**
   * After every change of the tabs: a project connected again (by any road)
   * or closed loses its failure notice; one whose tab is gone is no longer watched.
   */
  followTabs: () => void;
}

export function createReloader(deps: ReloadDeps): Reloader {
  const notices = deps.notices ?? (() => useReloadNoticeStore.getState());
  // Reloads of one project run one after the other: a second disconnect while
  // the first reconnect is still waiting would find nothing to close, and both
  // connects would then start a server, one of which nobody could stop.
  const queues = new Map<string, Promise<void>>();

  async function logEnd(): Promise<number | null> {
    try {
      return deps.serverLog ? await deps.serverLog.end() : null;
    } catch {
      return null;
    }
  }

  async function serverErrorSince(position: number | null, projectPath: string): Promise<string | null> {
    if (position === null || !deps.serverLog) return null;
    try {
      return firstErrorLine(await deps.serverLog.since(position), projectPath);
    } catch {
      return null;
    }
  }

  async function runReload(id: string, projectPath: string, tabId: string): Promise<void> {
    notices().setStatus(id, "reloading");
    deps.projects().updateTabConnection(tabId, { isConnecting: true, connectionError: null });
    const logStart = await logEnd();
    const name = deps.projects().tabs.find((tab) => tab.id === tabId)?.project.name;
    try {
      console.log("[HotReload] Disconnecting from", projectPath);
      await deps.api.disconnectProject(projectPath);
      console.log("[HotReload] Reconnecting to", projectPath);
      await deps.api.connectToProject(projectPath, "npx", ["tsx", "src/index.ts"], name ? { name } : {});
    } catch (error) {
      const message = error instanceof Error ? error.message : "Reload failed";
      console.error("[HotReload] Reload failed:", message);
      // The failed connect stopped the watcher with its connection: the
      // project stays watched, so saving a fix reconnects it with no click.
      const tabLeft = deps.projects().tabs.some((tab) => tab.id === tabId);
      if (tabLeft) notices().setRecovering(projectPath, true);
      deps.projects().updateTabConnection(tabId, { isConnected: false, isConnecting: false, connectionError: message });
      deps.setConnection({ connected: false, status: "disconnected" });
      if (tabLeft) await deps.watcher?.start(projectPath).catch(() => false);
      notices().setStatus(id, "error", message, (await serverErrorSince(logStart, projectPath)) ?? undefined);
      return;
    }
    notices().setRecovering(projectPath, false);
    if (deps.recordConnected) deps.recordConnected(tabId, projectPath);
    else deps.projects().updateTabConnection(tabId, { isConnected: true, isConnecting: false });
    deps.setConnection({ connected: true, status: "connected" });
    notices().setStatus(id, "success");
    window.dispatchEvent(new CustomEvent("project-switched"));
    setTimeout(() => notices().dismiss(id), SUCCESS_NOTICE_MS);
  }

  function reloadProject(id: string, projectPath: string, tabId: string): Promise<void> {
    const before = queues.get(projectPath) ?? Promise.resolve();
    const run = before.then(() => runReload(id, projectPath, tabId));
    queues.set(projectPath, run);
    void run.finally(() => {
      if (queues.get(projectPath) === run) queues.delete(projectPath);
    });
    return run;
  }

  function handleFileChange(payload: FileChangedPayload): void {
    const tab = deps.projects().getTabByProjectPath(payload.projectPath);
    if (!tab) {
      console.log("[HotReload] No tab found for project:", payload.projectPath);
      return;
    }
    // A project whose reload failed is still watched: its next change tries again.
    if (!tab.isConnected && !notices().recovering.includes(payload.projectPath)) {
      console.log("[HotReload] Project not connected, skipping reload");
      return;
    }
    const id = `${payload.projectPath}-${payload.timestamp}`;
    notices().show({
      id,
      projectPath: payload.projectPath,
      projectName: tab.project.name,
      changedFiles: payload.changedFiles,
      timestamp: payload.timestamp,
      status: "pending",
    });
    setTimeout(() => void reloadProject(id, payload.projectPath, tab.id), RELOAD_DELAY_MS);
  }

  async function retryReload(notice: ReloadNotification): Promise<void> {
    const tab = deps.projects().getTabByProjectPath(notice.projectPath);
    if (tab) await reloadProject(notice.id, notice.projectPath, tab.id);
  }

  function followTabs(): void {
    const { tabs } = deps.projects();
    for (const notice of notices().notices) {
      if (notice.status !== "error") continue;
      const own = tabs.filter((tab) => tab.project.path === notice.projectPath);
      // Connected again, or closed: the failure has nothing left to say.
      if (own.length === 0 || own.some((tab) => tab.isConnected)) notices().dismiss(notice.id);
    }
    for (const projectPath of notices().recovering) {
      const tab = tabs.find((candidate) => candidate.project.path === projectPath);
      // A connection made on another road started the watcher afresh.
      if (tab?.isConnected) notices().setRecovering(projectPath, false);
      if (tab) continue;
      notices().setRecovering(projectPath, false);
      void deps.watcher?.stop(projectPath).catch(() => false);
    }
  }

  return {
    handleFileChange,
    reloadProject,
    retryReload,
    dismissNotification: (id) => notices().dismiss(id),
    followTabs,
  };
}

/** The file line of a notice: the one file's name, a count, or nothing. */
export function changedFilesLine(files: string[]): string | null {
  if (files.length === 0) return null;
  if (files.length === 1) return files[0].split("/").pop() ?? files[0];
  return `${files.length} files changed`;
}

export const NOTICE_TITLES: Record<ReloadStatus, string> = {
  pending: "Files Changed",
  reloading: "Reloading...",
  success: "Reloaded",
  error: "Reload Failed",
};
