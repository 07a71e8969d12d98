"use client";

import type { ReactNode } from "react";
import { PostHogProvider } from "@/analytics/PostHogProvider";
import {
  HotReloadHandler,
  OAuthCallbackHandler,
  OAuthDiscoveryListener,
  UpdateChecker,
  VantrelAuthHandler,
} from "./handler-slots";
import { ProjectManager } from "./ProjectManager";
import { ThemeProvider } from "./theme";

/** The root composition, outermost first; the handlers sit beside the frame for the page's lifetime. */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider>
      <PostHogProvider>
        <OAuthCallbackHandler />
        <VantrelAuthHandler />
        <UpdateChecker />
        <HotReloadHandler />
        <OAuthDiscoveryListener />
        <ProjectManager>{children}</ProjectManager>
      </PostHogProvider>
    </ThemeProvider>
  );
}
