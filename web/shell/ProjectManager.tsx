"use client";

import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { usePathname } from "next/navigation";
import { watchLostConnections } from "@/stores/projects/connect-flows";
import { useActiveTabId, useProjectTabsCount } from "@/stores/projects/store";
import { ProjectConnectionScreen } from "@/screens/projects/ProjectConnectionScreen";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { LoadingScreen } from "./LoadingScreen";
import { SplashScreen } from "./SplashScreen";

// The start screen with no project draws none of the frame: its sidebar and
// everything behind it load with the first open project, sidebar and screen together.
const ProjectFrame = lazy(() => import("./ProjectFrame"));

function isSignInAnswer(pathname: string | null): boolean {
  if (pathname?.replace(/\/+$/, "") !== "/auth/callback") return false;
  const query = new URLSearchParams(window.location.search);
  return query.has("code") || query.has("error");
}

/**
 * The frame around every route. The prerendered documents carry its
 * not-yet-mounted state, so each one shows "Loading..." until the interface runs.
 */
export function ProjectManager({ children }: { children: ReactNode }) {
  const [mounted, setMounted] = useState(false);
  const [viewKey, setViewKey] = useState(0);
  const tabsCount = useProjectTabsCount();
  const activeTabId = useActiveTabId();
  const lastTab = useRef<string | null>(null);
  const pathname = usePathname();

  useEffect(() => {
    useLumbraStore.getState().hydrate();
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the stored settings are read after mount, so the first render matches the prerendered page
    setMounted(true);
  }, []);

  // A server that dies under a call turns its tab to disconnected.
  useEffect(() => watchLostConnections(), []);

  // Every switch of project builds the screen afresh, so it loads its data again.
  useEffect(() => {
    const bump = () => setViewKey((k) => k + 1);
    window.addEventListener("project-switched", bump);
    return () => window.removeEventListener("project-switched", bump);
  }, []);

  useEffect(() => {
    if (activeTabId !== null && lastTab.current !== null && activeTabId !== lastTab.current) setViewKey((k) => k + 1);
    if (activeTabId !== null) lastTab.current = activeTabId;
  }, [activeTabId]);

  if (!mounted) return <LoadingScreen />;

  // A browser sign-in's answer comes back to a fresh page load with no tabs: its callback page stands alone.
  if (tabsCount === 0 && isSignInAnswer(pathname)) return <main className="min-h-screen">{children}</main>;

  if (tabsCount === 0) {
    return (
      <>
        <SplashScreen />
        <ProjectConnectionScreen />
      </>
    );
  }

  return (
    <>
      <SplashScreen />
      <Suspense fallback={<LoadingScreen />}>
        <ProjectFrame viewKey={viewKey}>{children}</ProjectFrame>
      </Suspense>
    </>
  );
}
