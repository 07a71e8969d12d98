// Reloading a project after its sources changed: disconnect, connect again,
// and keep one notice per project for the user.
import { create } from "zustand";
import type { FileChangedPayload } from "./client";
import type { ProjectStoreState } from "@/projects/store";

export type ReloadStatus = "pending" | "reloading" | "success" | "error";

export interface ReloadNotification {
  id: string;
  projectPath: string;
  projectName: string;
  changedFiles: string[];
  timestamp: number;
  status: ReloadStatus;
  error?: string;
}

interface NoticeState {
  notices: ReloadNotification[];
  /** Replaces any notice of the same project with this one, at the end. */
  show: (notice: ReloadNotification) => void;
  setStatus: (id: string, status: ReloadStatus, error?: string) => void;
  dismiss: (id: string) => void;
}

export const useReloadNoticeStore = create<NoticeState>()((set) => ({
  notices: [],
  show: (notice) =>
    set((state) => ({
      notices: [...state.notices.filter((n) => n.projectPath !== notice.projectPath), notice],
    })),
  setStatus: (id, status, error) =>
    set((state) => ({
      notices: state.notices.map((n) => {
        if (n.id !== id) return n;
        const { error: _old, ...rest } = n;
        return status === "error" ? { ...rest, status, error } : { ...rest, status };
      }),
    })),
  dismiss: (id) => set((state) => ({ notices: state.notices.filter((n) => n.id !== id) })),
}));

export interface GlobalConnection {
  connected: boolean;
  status: "connecting" | "connected" | "disconnected";
}

export interface ReloadDeps {
  api: {
    disconnectProject: (key: string) => Promise<void>;
    connectToProject: (folder: string, command?: string, args?: string[]) => Promise<void>;
  };
  projects: () => Pick<ProjectStoreState, "getTabByProjectPath" | "updateTabConnection">;
  setConnection: (connection: GlobalConnection) => void;
  notices?: () => NoticeState;
}

export const RELOAD_DELAY_MS = 500;
export const SUCCESS_NOTICE_MS = 3000;

export interface Reloader {
  handleFileChange: (payload: FileChangedPayload) => void;
  reloadProject: (id: string, projectPath: string, tabId: string) => Promise<void>;
  retryReload: (notice: ReloadNotification) => Promise<void>;
  dismissNotification: (id: string) => void;
}

export function createReloader(deps: ReloadDeps): Reloader {
  const notices = deps.notices ?? (() => useReloadNoticeStore.getState());
  // Reloads of one project run one after the other: a second disconnect while
  // the first reconnect is still waiting would find nothing to close, and both
  // connects would then start a server, one of which nobody could stop.
  const queues = new Map<string, Promise<void>>();

  async function runReload(id: string, projectPath: string, tabId: string): Promise<void> {
    notices().setStatus(id, "reloading");
    deps.projects().updateTabConnection(tabId, { isConnecting: true, connectionError: null });
    try {
      console.log("[HotReload] Disconnecting from", projectPath);
      await deps.api.disconnectProject(projectPath);
      console.log("[HotReload] Reconnecting to", projectPath);
      await deps.api.connectToProject(projectPath, "npx", ["tsx", "src/index.ts"]);
    } catch (error) {
      const message = error instanceof Error ? error.message : "Reload failed";
      console.error("[HotReload] Reload failed:", message);
      deps.projects().updateTabConnection(tabId, { isConnected: false, isConnecting: false, connectionError: message });
      deps.setConnection({ connected: false, status: "disconnected" });
      notices().setStatus(id, "error", message);
      return;
    }
    deps.projects().updateTabConnection(tabId, { isConnected: true, isConnecting: false });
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
    if (!tab.isConnected) {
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

  return {
    handleFileChange,
    reloadProject,
    retryReload,
    dismissNotification: (id) => notices().dismiss(id),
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
