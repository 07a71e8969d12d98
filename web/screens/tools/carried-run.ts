// A tool call outlives the screen that made it: a sign-in asked for by the
// server (step-up) connects the project again, which builds the screen
// afresh while the call waits to be retried. The call's tool, arguments and,
// once it comes, its answer wait here for the screen of the same tab.
import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { create } from "zustand";
import { useProjectStore } from "@/stores/projects";
import type { McpTool } from "@/stores/lumbra/lumbra-store";

export interface RunOutcome {
  result: unknown;
  succeeded: boolean;
  duration: number;
}

export interface CarriedRun {
  id: number;
  tabId: string;
  tool: McpTool;
  args: Record<string, unknown>;
  outcome: RunOutcome | null;
}

export const useCarriedRunStore = create<{ run: CarriedRun | null }>(() => ({ run: null }));

let lastId = 0;

/** A call begins on a tab's screen; answers its id. */
export function beginRun(tabId: string, tool: McpTool, args: Record<string, unknown>): number {
  const id = ++lastId;
  useCarriedRunStore.setState({ run: { id, tabId, tool, args, outcome: null } });
  return id;
}

/**
 * The call's answer. The screen that made it shows it itself when it is still
 * there; otherwise the answer waits for the next screen of its tab.
 */
export function endRun(id: number, outcome: RunOutcome, shownByCaller: boolean): void {
  const { run } = useCarriedRunStore.getState();
  if (run?.id !== id) return;
  useCarriedRunStore.setState({ run: shownByCaller ? null : { ...run, outcome } });
}

/** The call a new screen of this tab takes over, if one was left by an earlier screen. */
export function carriedRunFor(tabId: string | null): CarriedRun | null {
  const { run } = useCarriedRunStore.getState();
  return run && run.tabId === tabId ? run : null;
}

/** Once shown, the answer is the screen's own. */
export function dropRun(id: number): void {
  if (useCarriedRunStore.getState().run?.id === id) useCarriedRunStore.setState({ run: null });
}

export interface RunView {
  /** A call an earlier screen of this tab left running: its tool and arguments, shown as running. */
  take: (tool: McpTool, args: Record<string, unknown>) => void;
  show: (outcome: RunOutcome) => void;
}

/**
 * The tools screen's side: on mount it takes over the call an earlier screen
 * of the active tab left behind; `begin` files a new call and answers the
 * function its answer goes through.
 */
export function useCarriedRun(view: RunView) {
  const mounted = useRef(false);
  const taken = useRef<number | null>(null);
  const current = useRef(view);
  useLayoutEffect(() => {
    current.current = view;
  });

  useEffect(() => {
    mounted.current = true;
    let stop = () => {};
    const run = carriedRunFor(useProjectStore.getState().activeTabId);
    if (run) {
      taken.current = run.id;
      const finish = (outcome: RunOutcome) => {
        stop();
        taken.current = null;
        dropRun(run.id);
        current.current.show(outcome);
      };
      current.current.take(run.tool, run.args);
      if (run.outcome) finish(run.outcome);
      else {
        stop = useCarriedRunStore.subscribe((state) => {
          if (state.run?.id === run.id && state.run.outcome) finish(state.run.outcome);
        });
      }
    }
    return () => {
      mounted.current = false;
      stop();
    };
  }, []);

  /** The user moved on: a call taken over from an earlier screen no longer belongs here. */
  const release = useCallback(() => {
    if (taken.current !== null) dropRun(taken.current);
    taken.current = null;
  }, []);

  const begin = useCallback(
    (tabId: string | null, tool: McpTool, args: Record<string, unknown>) => {
      release();
      if (tabId === null) return () => {};
      const id = beginRun(tabId, tool, args);
      return (outcome: RunOutcome) => endRun(id, outcome, mounted.current);
    },
    [release],
  );

  return { begin, release };
}
