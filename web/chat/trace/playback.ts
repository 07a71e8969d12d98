// Step-by-step playback of the shown nodes, one every `intervalMs`.
import { useCallback, useEffect, useState } from "react";

export function usePlayback(total: number, resetKey: unknown) {
  const [playing, setPlaying] = useState(false);
  const [revealed, setRevealed] = useState<number | null>(null);
  const [intervalMs, setIntervalMs] = useState(1000);

  const reset = useCallback(() => {
    setPlaying(false);
    setRevealed(null);
  }, []);

  useEffect(reset, [resetKey, reset]);

  useEffect(() => {
    if (!playing) return;
    if ((revealed ?? 0) >= total) {
      setPlaying(false);
      return;
    }
    const timer = setTimeout(() => setRevealed((n) => (n ?? 0) + 1), intervalMs);
    return () => clearTimeout(timer);
  }, [playing, revealed, total, intervalMs]);

  return {
    playing,
    /** Null outside playback: everything is shown. */
    revealed,
    intervalMs,
    setIntervalMs,
    play: () => {
      setRevealed((n) => (n === null || n >= total ? 0 : n));
      setPlaying(true);
    },
    pause: () => setPlaying(false),
    reset,
  };
}
