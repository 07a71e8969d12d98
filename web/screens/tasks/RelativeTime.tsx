"use client";

import { useEffect, useState } from "react";
import { relativeTime } from "./format";

/** How often a shown relative time is worked out again: its finest unit is the second. */
export const RELATIVE_TIME_TICK_MS = 1000;

/** A relative time ("12s ago") that keeps advancing while it is shown. */
export function RelativeTime({ at }: { at: string | undefined | null }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), RELATIVE_TIME_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  return <>{relativeTime(at, now)}</>;
}
