"use client";

// The canvas's flowing edges, moved by a timer instead of a CSS animation:
// without compositing the engine runs a CSS animation of the dash offset at
// frame rate (a style update of every edge each frame, even between the
// steps it draws), while a step set from here costs one style change and one
// repaint. The container's `data-flow-step` picks the offset (canvas-graph.css):
// four offsets a quarter of the dash period apart, two steps a second. Each
// step repaints nearly the whole graph, so the rate is what the flow costs;
// a quarter period a step still reads as flowing.
import { useEffect, type RefObject } from "react";

export const FLOW_STEPS = 4;
export const FLOW_STEP_MS = 500;

/** Advances `data-flow-step` on the element while `running`; no timer runs otherwise. */
export function useFlowSteps(ref: RefObject<HTMLElement | null>, running: boolean): void {
  useEffect(() => {
    const element = ref.current;
    if (!running || !element) return;
    // Set on the element, not through React state: a step re-renders nothing.
    let step = Number(element.dataset.flowStep ?? 0);
    const timer = setInterval(() => {
      step = (step + 1) % FLOW_STEPS;
      element.dataset.flowStep = String(step);
    }, FLOW_STEP_MS);
    return () => clearInterval(timer);
  }, [ref, running]);
}
