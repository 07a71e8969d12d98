import { afterEach, expect, test, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { useWindowInUse } from "../window-active";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function Probe() {
  return <span data-testid="motion">{useWindowInUse(1000) ? "running" : "paused"}</span>;
}
const motion = () => screen.getByTestId("motion").textContent;

test("the canvas's motion stands still while the window is in the background, and runs on return", () => {
  const focused = vi.spyOn(document, "hasFocus").mockReturnValue(true);
  const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
  render(<Probe />);
  expect(motion()).toBe("running");

  focused.mockReturnValue(false);
  act(() => void window.dispatchEvent(new Event("blur")));
  expect(motion()).toBe("paused");
  focused.mockReturnValue(true);
  act(() => void window.dispatchEvent(new Event("focus")));
  expect(motion()).toBe("running");

  visibility.mockReturnValue("hidden");
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
  expect(motion()).toBe("paused");
  visibility.mockReturnValue("visible");
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
  expect(motion()).toBe("running");
});

test("it stands still once nobody has touched the window for a while, and runs at the next input", () => {
  vi.useFakeTimers();
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
  render(<Probe />);
  act(() => void vi.advanceTimersByTime(600));
  act(() => void window.dispatchEvent(new Event("pointermove")));
  // The move re-armed the wait: 1000 ms after it, not after the start.
  act(() => void vi.advanceTimersByTime(900));
  expect(motion()).toBe("running");
  act(() => void vi.advanceTimersByTime(200));
  expect(motion()).toBe("paused");
  act(() => void window.dispatchEvent(new Event("keydown")));
  expect(motion()).toBe("running");
});
