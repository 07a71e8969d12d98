"use client";

// Whether the user is at the window: it is visible and focused, and an input
// (a pointer move, a click, a key, the wheel) came within the last
// `IDLE_AFTER_MS`. What only decorates (the canvas's flowing edges) stands
// still otherwise, and moves again at the next input or the window's return.
import { useEffect, useState } from "react";

export const IDLE_AFTER_MS = 15_000;
const INPUTS = ["pointermove", "pointerdown", "keydown", "wheel"] as const;

export function windowInFront(): boolean {
  if (typeof document === "undefined") return true;
  return document.visibilityState !== "hidden" && document.hasFocus();
}

export function useWindowInUse(idleAfterMs = IDLE_AFTER_MS): boolean {
  const [inFront, setInFront] = useState(windowInFront);
  const [recent, setRecent] = useState(true);
  useEffect(() => {
    const update = () => setInFront(windowInFront());
    update();
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    document.addEventListener("visibilitychange", update);
    return () => {
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
      document.removeEventListener("visibilitychange", update);
    };
  }, []);
  useEffect(() => {
    // One timer, re-armed for what is left when it fires: a pointer move costs a time stamp.
    let last = Date.now();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const arm = (ms: number) => {
      timer = setTimeout(() => {
        const left = last + idleAfterMs - Date.now();
        if (left > 0) arm(left);
        else {
          timer = null;
          setRecent(false);
        }
      }, ms);
    };
    const onInput = () => {
      last = Date.now();
      if (timer === null) {
        setRecent(true);
        arm(idleAfterMs);
      }
    };
    arm(idleAfterMs);
    for (const name of INPUTS) window.addEventListener(name, onInput, { capture: true, passive: true });
    return () => {
      if (timer !== null) clearTimeout(timer);
      for (const name of INPUTS) window.removeEventListener(name, onInput, { capture: true });
    };
  }, [idleAfterMs]);
  return inFront && recent;
}
