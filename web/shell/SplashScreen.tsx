"use client";

import { useEffect, useState } from "react";

export const SPLASH_KEY = "zandor_splash_shown";
export const SPLASH_LINES = [
  "Initializing Quillory...",
  "Waking up the agents...",
  "Aligning gradients...",
  "Charging flux capacitors...",
  "Assembling pixels...",
  "Connecting to the matrix...",
  "Spinning up the lumbra...",
  "Almost there...",
];
export const SPLASH_TIMINGS = { lineMs: 800, fadeStartMs: 1200, fadeMs: 500 } as const;

type Phase = "checking" | "shown" | "fading" | "done";

/** The start splash, once per window: session storage outlives reloads, not the window. */
export function SplashScreen() {
  const [phase, setPhase] = useState<Phase>("checking");
  const [line, setLine] = useState(0);

  useEffect(() => {
    if (sessionStorage.getItem(SPLASH_KEY)) {
      // eslint-disable-next-line react-hooks/set-state-in-effect -- the once-per-window mark is read after mount, so the first render matches the prerendered page
      setPhase("done");
      return;
    }
    setPhase("shown");
    const ticker = setInterval(() => setLine((n) => (n + 1) % SPLASH_LINES.length), SPLASH_TIMINGS.lineMs);
    let removal: ReturnType<typeof setTimeout> | null = null;
    const fade = setTimeout(() => {
      setPhase("fading");
      removal = setTimeout(() => {
        clearInterval(ticker);
        setPhase("done");
        sessionStorage.setItem(SPLASH_KEY, "true");
      }, SPLASH_TIMINGS.fadeMs);
    }, SPLASH_TIMINGS.fadeStartMs);
    return () => {
      clearInterval(ticker);
      clearTimeout(fade);
      if (removal) clearTimeout(removal);
    };
  }, []);

  if (phase === "checking" || phase === "done") return null;
  return (
    <div
      data-testid="splash"
      className="fixed inset-0 z-[10000] flex flex-col items-center justify-center gap-6 bg-background"
      style={{ opacity: phase === "fading" ? 0 : 1, transition: `opacity ${SPLASH_TIMINGS.fadeMs}ms ease` }}
    >
      <img src="/assets/in-app.png" alt="Quillory" className="h-24 w-24 object-contain" />
      <p className="text-sm text-muted-foreground" data-testid="splash-line">
        {SPLASH_LINES[line]}
      </p>
    </div>
  );
}
