"use client";

import { useEffect } from "react";
import { invoke, isDesktopApp, listen } from "@/native";
import { useProjectStore, useProjectTabsCount } from "@/stores/projects";

export const DISCOVERY_POLL_DELAY_MS = 1000;
const LOG = "[OAuthDiscovery]";

interface DiscoveryEvent {
  projectPath?: string;
  discovery?: unknown;
}

/** Attaches the discovery records the native side finds in server output to their projects' tabs. */
export function OAuthDiscoveryListener() {
  const tabCount = useProjectTabsCount();

  useEffect(() => {
    if (!isDesktopApp()) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listen<DiscoveryEvent>("oauth-discovery", (payload) => {
      if (typeof payload?.projectPath !== "string") return;
      useProjectStore.getState().setOAuthDiscovery(payload.projectPath, payload.discovery);
    }).then((stop) => {
      if (gone) stop();
      else unlisten = stop;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  // A record detected before its tab existed is picked up once the tabs change.
  useEffect(() => {
    if (!isDesktopApp()) return;
    const timer = setTimeout(() => {
      invoke<Record<string, unknown>>("get_all_oauth_discoveries")
        .then((all) => {
          for (const [path, discovery] of Object.entries(all ?? {})) useProjectStore.getState().setOAuthDiscovery(path, discovery);
        })
        .catch((error) => console.error(`${LOG} Could not read the detected records:`, error));
    }, DISCOVERY_POLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [tabCount]);

  return null;
}
