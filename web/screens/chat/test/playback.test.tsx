import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { usePlayback } from "../trace/playback";
import { useLayoutEffect } from "react";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test("playback reveals one node per interval from none, stops at the end, and a turn change resets it", () => {
  const { result, rerender } = renderHook(({ total, turn }) => usePlayback(total, turn), { initialProps: { total: 3, turn: "a" } });
  expect(result.current.revealed).toBeNull();
  act(() => result.current.play());
  expect(result.current.revealed).toBe(0);
  act(() => vi.advanceTimersByTime(999));
  expect(result.current.revealed).toBe(0);
  act(() => vi.advanceTimersByTime(1));
  expect(result.current.revealed).toBe(1);
  act(() => result.current.setIntervalMs(250));
  act(() => vi.advanceTimersByTime(250));
  act(() => vi.advanceTimersByTime(250));
  expect(result.current.revealed).toBe(3);
  act(() => vi.advanceTimersByTime(1000));
  expect(result.current).toMatchObject({ revealed: 3, playing: false });
  act(() => result.current.play());
  expect(result.current.revealed).toBe(0);
  act(() => result.current.pause());
  act(() => vi.advanceTimersByTime(5000));
  expect(result.current.revealed).toBe(0);
  rerender({ total: 3, turn: "b" });
  expect(result.current).toMatchObject({ revealed: null, playing: false });
});

test("a turn change shows the new turn whole from its first commit, not the old turn's step", () => {
  const committed: Array<number | null> = [];
  const { result, rerender } = renderHook(
    ({ total, turn }) => {
      const playback = usePlayback(total, turn);
      useLayoutEffect(() => void committed.push(playback.revealed));
      return playback;
    },
    { initialProps: { total: 3, turn: "a" } },
  );
  act(() => result.current.play());
  act(() => vi.advanceTimersByTime(1000));
  expect(committed.at(-1)).toBe(1);
  committed.length = 0;
  rerender({ total: 3, turn: "b" });
  expect(committed).toEqual([null]);
});
