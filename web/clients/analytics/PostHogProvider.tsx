"use client";

import { useEffect, type ReactNode } from "react";
import { initAnalytics, trackEvent } from "./analytics";

// Once per page load, even when the provider mounts twice.
let launched = false;

/** Starts analytics once the frame mounts and reports the launch; draws its children unchanged. */
export function PostHogProvider({ children }: { children: ReactNode }) {
  useEffect(() => {
    if (launched) return;
    launched = true;
    const launchedAt = new Date().toISOString();
    void initAnalytics().then(() => trackEvent("app_launched", { platform: "desktop", timestamp: launchedAt }));
  }, []);
  return <>{children}</>;
}
