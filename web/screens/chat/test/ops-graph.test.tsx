import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { OpsGraph, PANEL_FIT } from "../trace/OpsGraph";
import { OpsRecorder } from "../trace/recorder";
import { useOpsTraceStore } from "../trace/store";

beforeEach(() => {
  vi.useFakeTimers();
  useOpsTraceStore.getState().clearSession();
  const recorder = new OpsRecorder(useOpsTraceStore);
  recorder.startTurn("hello", false);
  recorder.startLLMCall("openrouter", "openrouter/auto");
  recorder.completeLLMCall(10, 5);
  recorder.trackResponse("hi", 2);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

test("the node revealed by playback animates its card, not the wrapper the graph places it with", () => {
  render(<OpsGraph fit={PANEL_FIT} />);
  fireEvent.click(screen.getByRole("button", { name: "Play" }));
  act(() => vi.advanceTimersByTime(1000));
  const entering = document.querySelectorAll(".ops-node-enter");
  expect(entering).toHaveLength(1);
  expect(entering[0].getAttribute("data-trace-node")).toBe("user_prompt");
  const wrapper = entering[0].closest(".react-flow__node") as HTMLElement | null;
  expect(wrapper).not.toBeNull();
  expect(wrapper!.style.transform).toMatch(/translate/);
  expect(wrapper!.classList.contains("ops-node-enter")).toBe(false);
});
