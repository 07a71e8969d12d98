import { afterEach, expect, test, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { FLOW_STEP_MS, useFlowSteps } from "../flow-steps";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Flow({ running }: { running: boolean }) {
  const ref = useRef<HTMLDivElement | null>(null);
  useFlowSteps(ref, running);
  return <div ref={ref} data-testid="flow" />;
}

test("the flow steps round its four offsets while running, and no timer runs while it stands still", () => {
  vi.useFakeTimers();
  const { getByTestId, rerender } = render(<Flow running />);
  const steps: Array<string | undefined> = [];
  for (let n = 0; n < 5; n++) {
    vi.advanceTimersByTime(FLOW_STEP_MS);
    steps.push(getByTestId("flow").dataset.flowStep);
  }
  expect(steps).toEqual(["1", "2", "3", "0", "1"]);

  rerender(<Flow running={false} />);
  expect(vi.getTimerCount()).toBe(0);
  vi.advanceTimersByTime(10 * FLOW_STEP_MS);
  expect(getByTestId("flow").dataset.flowStep).toBe("1");

  // Back in use, it goes on from where it stood.
  rerender(<Flow running />);
  vi.advanceTimersByTime(FLOW_STEP_MS);
  expect(getByTestId("flow").dataset.flowStep).toBe("2");
});
