"use client";

import type { ReactNode } from "react";
import { PostHogProvider } from "@/clients/analytics/PostHogProvider";
import { OAuthCallbackHandler } from "@/screens/auth/OAuthCallbackHandler";
import { OAuthDiscoveryListener } from "@/screens/auth/OAuthDiscoveryListener";
import { VantrelAuthHandler } from "@/screens/cloud/VantrelAuthHandler";
import { HotReloadHandler } from "@/screens/hot-reload";
import { UpdateChecker } from "@/screens/updates/UpdateChecker";
import { StorageFailureNotice } from "@/ui/StorageFailureNotice";
import { PageDialogs } from "@/ui/page-dialogs";
import { ProjectManager } from "./ProjectManager";
import { ThemeProvider } from "@/theme/theme";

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
