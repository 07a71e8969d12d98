import { afterEach, expect, test, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { useWindowActive } from "../window-active";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Probe() {
  return <span data-testid="motion">{useWindowActive() ? "running" : "paused"}</span>;
}

test("the canvas's motion stands still while the window is in the background, and runs on return", () => {
  const focused = vi.spyOn(document, "hasFocus").mockReturnValue(true);
  const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
  render(<Probe />);
  const motion = () => screen.getByTestId("motion").textContent;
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
