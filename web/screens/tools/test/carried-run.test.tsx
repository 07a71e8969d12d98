import { afterEach, beforeEach, expect, test } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { useProjectStore } from "@/stores/projects";
import type { McpTool } from "@/stores/lumbra/lumbra-store";
import { useCarriedRun, useCarriedRunStore, type RunOutcome } from "../carried-run";

const tool = { name: "whoami", inputSchema: { type: "object" } } as McpTool;
let tabId: string;
let seen: unknown[][];

const mountScreen = () =>
  renderHook(() =>
    useCarriedRun({
      take: (taken, args) => seen.push(["take", taken.name, args]),
      show: (outcome: RunOutcome) => seen.push(["show", outcome.result, outcome.succeeded]),
    }),
  );

beforeEach(() => {
  seen = [];
  useCarriedRunStore.setState({ run: null });
  tabId = useProjectStore.getState().addTab({ name: "sdk", path: "http://sdk" });
});
afterEach(() => {
  cleanup();
  useProjectStore.getState().removeTab(tabId);
});

test("a call whose screen was rebuilt while it waited shows its answer on the next screen of the tab", () => {
  const first = mountScreen();
  const answered = first.result.current.begin(tabId, tool, { who: "me" });
  first.unmount();
  const second = mountScreen();
  expect(seen).toEqual([["take", "whoami", { who: "me" }]]);
  act(() => answered({ result: { content: [{ type: "text", text: "signed in as u" }] }, succeeded: true, duration: 5 }));
  expect(seen[1]).toEqual(["show", { content: [{ type: "text", text: "signed in as u" }] }, true]);
  // Shown once: a later screen starts from nothing.
  second.unmount();
  mountScreen();
  expect(seen).toHaveLength(2);
});

test("an answer that came while no screen was open waits for the tab's next screen; another tab's does not take it", () => {
  const first = mountScreen();
  const answered = first.result.current.begin(tabId, tool, {});
  first.unmount();
  answered({ result: { error: "Tool execution failed", reason: "HTTP 403" }, succeeded: false, duration: 9 });
  const other = useProjectStore.getState().addTab({ name: "other", path: "/other" });
  mountScreen().unmount();
  expect(seen).toEqual([]);
  useProjectStore.getState().setActiveTab(tabId);
  mountScreen();
  expect(seen).toEqual([["take", "whoami", {}], ["show", { error: "Tool execution failed", reason: "HTTP 403" }, false]]);
  useProjectStore.getState().removeTab(other);
});

test("the screen that made the call keeps its answer; one the user left behind is dropped", () => {
  const first = mountScreen();
  first.result.current.begin(tabId, tool, {})({ result: 1, succeeded: true, duration: 1 });
  expect(useCarriedRunStore.getState().run).toBeNull();

  const answered = first.result.current.begin(tabId, tool, {});
  first.unmount();
  const second = mountScreen();
  second.result.current.release();
  act(() => answered({ result: 2, succeeded: true, duration: 1 }));
  expect(seen).toEqual([["take", "whoami", {}]]);
  expect(useCarriedRunStore.getState().run).toBeNull();
});
