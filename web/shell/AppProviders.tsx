"use client";

import type { ReactNode } from "react";
import { PostHogProvider } from "@/analytics/PostHogProvider";
import { OAuthCallbackHandler } from "@/auth/OAuthCallbackHandler";
import { OAuthDiscoveryListener } from "@/auth/OAuthDiscoveryListener";
import { VantrelAuthHandler } from "@/cloud/VantrelAuthHandler";
import { HotReloadHandler } from "@/hot-reload";
import { UpdateChecker } from "@/updates/UpdateChecker";
import { StorageFailureNotice } from "@/ui/StorageFailureNotice";
import { PageDialogs } from "@/ui/page-dialogs";
import { ProjectManager } from "./ProjectManager";
import { ThemeProvider } from "./theme";

/**
 * The root composition, outermost first; the page-wide handlers sit beside
 * the frame for the page's lifetime. The sign-in callback, cloud sign-in,
 * update and OAuth discovery handlers join hot reload here, in that order
 * around it, as those features are built.
 */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider>
      <PostHogProvider>
        <VantrelAuthHandler />
        <OAuthCallbackHandler />
        <HotReloadHandler />
        <OAuthDiscoveryListener />
        <UpdateChecker />
        <ProjectManager>{children}</ProjectManager>
        <StorageFailureNotice />
        <PageDialogs />
      </PostHogProvider>
    </ThemeProvider>
  );
}
