"use client";

import { useEffect, useRef } from "react";

/**
 * A ref whose element is scrolled into view each time `value` becomes a new
 * value other than null: as far as it takes to show it whole, or its top
 * when it is taller than its pane.
 */
export function useShownWhenSet<T extends HTMLElement>(value: unknown) {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    if (value === null || value === undefined) return;
    ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [value]);
  return ref;
}
