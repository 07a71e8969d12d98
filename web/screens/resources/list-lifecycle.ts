"use client";

// When an inspector list screen loads: on open and whenever the active tab,
// its connection, the all-projects flag or the number of connected tabs
// changes; a new active tab, or one that lost its connection, empties the
// lists at once, and a "project-switched" event empties them and loads again
// shortly after.
import { useEffect, useLayoutEffect, useRef } from "react";
import { trackPageView } from "@/clients/analytics";
import { PROJECT_SWITCHED_EVENT } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";

export const RELOAD_AFTER_SWITCH_MS = 500;

export interface ListLifecycle {
  pageName: string;
  load: () => void;
  /** Empties what a new project must not show. */
  clear: () => void;
}

export function useListLifecycle({ pageName, load, clear }: ListLifecycle): void {
  const activeTabId = useProjectStore((s) => s.activeTabId);
  const activeConnected = useProjectStore((s) => s.tabs.find((tab) => tab.id === s.activeTabId)?.isConnected === true);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const connectedCount = useProjectStore((s) => s.tabs.filter((tab) => tab.isConnected).length);

  const latest = useRef({ load, clear });
  useLayoutEffect(() => {
    latest.current = { load, clear };
  });

  const lastTab = useRef(activeTabId);
  useEffect(() => {
    if (lastTab.current === activeTabId) return;
    lastTab.current = activeTabId;
    latest.current.clear();
  }, [activeTabId]);

  useEffect(() => {
    trackPageView(pageName);
    if (isAllMode ? connectedCount > 0 : activeConnected) latest.current.load();
    else if (!isAllMode) latest.current.clear();
  }, [pageName, activeTabId, activeConnected, isAllMode, connectedCount]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onSwitched = () => {
      latest.current.clear();
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => latest.current.load(), RELOAD_AFTER_SWITCH_MS);
    };
    window.addEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
    return () => {
      window.removeEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
      if (timer) clearTimeout(timer);
    };
  }, []);
}
