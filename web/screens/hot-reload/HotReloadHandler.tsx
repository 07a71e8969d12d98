"use client";

// Mounted once at the root: reloads a connected project whose sources changed
// and shows a notice card per project at the bottom right.
import { useEffect } from "react";
import { api } from "@/clients/mcp";
import { invoke } from "@/native";
import { recordConnected } from "@/stores/projects/connect-flows";
import { useProjectStore } from "@/stores/projects/store";
import { useLumbraStore } from "@/stores/lumbra";
import { cleanupHotReload, initHotReloadListener, onProjectFilesChanged, startFileWatcher, stopFileWatcher } from "@/clients/hot-reload/client";
import {
  changedFilesLine,
  createReloader,
  headline,
  NOTICE_TITLES,
  useReloadNoticeStore,
  type ReloadNotification,
  type ReloadStatus,
  type ServerLogLine,
} from "./reloader";

// Past the log's end: the answer holds no line, only where the log ends.
const LOG_END = Number.MAX_SAFE_INTEGER;

export const reloader = createReloader({
  api,
  projects: () => useProjectStore.getState(),
  setConnection: (connection) => useLumbraStore.getState().setConnection(connection),
  watcher: { start: startFileWatcher, stop: stopFileWatcher },
  serverLog: {
    end: async () => (await invoke<[ServerLogLine[], number]>("mcp_get_logs", { sinceIndex: LOG_END }))[1],
    since: async (position) => (await invoke<[ServerLogLine[], number]>("mcp_get_logs", { sinceIndex: position }))[0],
  },
  recordConnected: (tabId, projectPath) => {
    const tab = useProjectStore.getState().tabs.find((candidate) => candidate.id === tabId);
    if (tab) recordConnected(useProjectStore, tabId, tab.project, api.getWidgetsPort(projectPath), new Date());
  },
});

export function HotReloadHandler() {
  const tabs = useProjectStore((state) => state.tabs);
  const notices = useReloadNoticeStore((state) => state.notices);
  const recovering = useReloadNoticeStore((state) => state.recovering);

  useEffect(() => {
    void initHotReloadListener();
    return () => cleanupHotReload();
  }, []);

  // Connected tabs, and those whose reload failed, get a callback; the set is
  // rebuilt whenever the tabs change.
  useEffect(() => {
    reloader.followTabs();
    const unregister = tabs
      .filter((tab) => tab.isConnected || recovering.includes(tab.project.path))
      .map((tab) => onProjectFilesChanged(tab.project.path, reloader.handleFileChange));
    return () => unregister.forEach((stop) => stop());
  }, [tabs, recovering]);

  if (notices.length === 0) return null;
  // Under every dialog and panel (they start at 40), so a notice never hides
  // their buttons; the canvas keeps its controls at the top.
  return (
    <div
      className="fixed flex flex-col gap-2"
      style={{ bottom: "1rem", right: "1rem", zIndex: 30, maxWidth: "28rem" }}
      data-hot-reload-notices
    >
      <style>{`@keyframes hot-reload-slide-in{from{transform:translateX(110%);opacity:0}to{transform:none;opacity:1}}`}</style>
      {notices.map((notice) => (
        <NoticeCard key={notice.id} notice={notice} />
      ))}
    </div>
  );
}

const CARD_TINT: Record<ReloadStatus, string> = {
  error: "bg-destructive/10 border-destructive/30",
  success: "bg-emerald-500/10 border-emerald-500/30",
  pending: "bg-card/90 border-border",
  reloading: "bg-card/90 border-border",
};

const ICON_TINT: Record<ReloadStatus, string> = {
  reloading: "bg-amber-500/20 text-amber-500",
  success: "bg-emerald-500/20 text-emerald-500",
  error: "bg-destructive/20 text-destructive",
  pending: "bg-primary/20 text-primary",
};

function StatusIcon({ status }: { status: ReloadStatus }) {
  const common = {
    width: 20,
    height: 20,
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: "currentColor",
    strokeWidth: 2,
    strokeLinecap: "round" as const,
    strokeLinejoin: "round" as const,
    "aria-hidden": true,
  };
  if (status === "reloading") {
    return (
      <svg {...common} className="animate-spin">
        <path d="M21 12a9 9 0 0 0-15.5-6.2L3 8" />
        <path d="M3 3v5h5" />
        <path d="M3 12a9 9 0 0 0 15.5 6.2L21 16" />
        <path d="M21 21v-5h-5" />
      </svg>
    );
  }
  if (status === "error") {
    return (
      <svg {...common}>
        <path d="M18 6 6 18" />
        <path d="m6 6 12 12" />
      </svg>
    );
  }
  return (
    <svg {...common}>
      <path d="M13 2 3 14h9l-1 8 10-12h-9l1-8z" />
    </svg>
  );
}

function NoticeCard({ notice }: { notice: ReloadNotification }) {
  const files = changedFilesLine(notice.changedFiles);
  return (
    <div
      className={`flex gap-3 rounded-lg border p-3 shadow-lg backdrop-blur ${CARD_TINT[notice.status]}`}
      style={{ animation: "hot-reload-slide-in 0.2s ease-out" }}
      data-notice-status={notice.status}
    >
      <div className={`flex shrink-0 items-center justify-center rounded-md ${ICON_TINT[notice.status]}`} style={{ width: 40, height: 40 }}>
        <StatusIcon status={notice.status} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center justify-between gap-2">
          <span className="text-sm font-medium">{NOTICE_TITLES[notice.status]}</span>
          <button
            type="button"
            aria-label="Dismiss"
            className="text-muted-foreground hover:text-foreground"
            onClick={() => reloader.dismissNotification(notice.id)}
          >
            ×
          </button>
        </div>
        <div className="text-xs text-muted-foreground">{notice.projectName}</div>
        {files && <div className="truncate text-xs text-muted-foreground">{files}</div>}
        {notice.status === "error" && notice.error && (
          <div className="mt-1 space-y-1 text-xs text-destructive">
            {notice.serverError && (
              <div className="line-clamp-3 font-mono wrap-anywhere" title={notice.serverError} data-testid="reload-server-error">
                {notice.serverError}
              </div>
            )}
            <div>
              <span title={notice.error}>{headline(notice.error)}</span>{" "}
              <button type="button" className="underline" onClick={() => void reloader.retryReload(notice)}>
                Retry
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
