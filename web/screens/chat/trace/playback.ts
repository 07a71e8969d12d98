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

  // A new key resets in the same render, so no commit shows the old key's step.
  const [shownKey, setShownKey] = useState(resetKey);
  if (!Object.is(shownKey, resetKey)) {
    setShownKey(resetKey);
    reset();
  }

  useEffect(() => {
    if (!playing) return;
    if ((revealed ?? 0) >= total) {
      // eslint-disable-next-line react-hooks/set-state-in-effect -- ends a playback with nothing left to reveal, also when the nodes shrank under it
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
