"use client";

import type { ReactNode } from "react";
import { EnlargeModal } from "./EnlargeModal";
import { ScreenBoundary } from "./ErrorPage";
import { Sidebar } from "./Sidebar";

/** The frame around a route once a project is open: the sidebar, the screen area and the enlarge panel. */
export default function ProjectFrame({ viewKey, children }: { viewKey: number; children: ReactNode }) {
  return (
    <>
      <Sidebar />
      <main
        className="min-h-screen transition-[margin-left] duration-300"
        style={{ marginLeft: "var(--sidebar-width, 15rem)" }}
        data-view-key={viewKey}
      >
        <ScreenBoundary key={viewKey}>{children}</ScreenBoundary>
      </main>
      <EnlargeModal />
    </>
  );
}
