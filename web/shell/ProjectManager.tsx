"use client";

import { useEffect, useState, type ReactNode } from "react";
import { LoadingScreen } from "./LoadingScreen";

/**
 * The frame around every route. The prerendered documents carry its
 * not-yet-mounted state, so each one shows "Loading..." until the interface runs.
 */
export function ProjectManager({ children }: { children: ReactNode }) {
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  if (!mounted) return <LoadingScreen />;
  return <main className="min-h-screen">{children}</main>;
}
