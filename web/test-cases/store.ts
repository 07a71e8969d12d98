// Test cases and their run history of the active project, saved to browser
// storage right after each change.
import { create } from "zustand";
import {
  RUN_HISTORY_LIMIT,
  newAssertionId,
  newTestCaseId,
  runHistoryKey,
  testCasesKey,
  type TestCase,
  type TestCaseStatus,
  type TestRun,
  type ToolAssertion,
} from "./test-cases";

export type TestCaseFields = Omit<TestCase, "id" | "status">;

export interface TestCasesState {
  testCases: TestCase[];
  selectedTestCaseId: string | null;
  isGenerating: boolean;
  showResultsView: boolean;
  runHistory: TestRun[];
  currentProjectId: string;
  addTestCase: (fields: TestCaseFields) => string;
  updateTestCase: (id: string, fields: Partial<TestCase>) => void;
  removeTestCase: (id: string) => void;
  selectTestCase: (id: string | null) => void;
  addToolAssertion: (caseId: string) => void;
  updateToolAssertion: (caseId: string, assertionId: string, fields: Partial<ToolAssertion>) => void;
  removeToolAssertion: (caseId: string, assertionId: string) => void;
  addToolAssertionArg: (caseId: string, assertionId: string) => void;
  updateToolAssertionArg: (caseId: string, assertionId: string, index: number, fields: { key?: string; value?: string }) => void;
  removeToolAssertionArg: (caseId: string, assertionId: string, index: number) => void;
  setTestCaseStatus: (id: string, status: TestCaseStatus) => void;
  recordTestRun: (run: TestRun) => void;
  clearAllTestCases: () => void;
  clearRunHistory: () => void;
  setGenerating: (busy: boolean) => void;
  setShowResultsView: (show: boolean) => void;
  setCurrentProject: (id: string) => void;
  loadFromStorage: (id: string) => void;
  saveToStorage: () => void;
}

/** A stored list; a missing key is empty, unreadable text throws. */
function readList<T>(key: string): T[] {
  const text = localStorage.getItem(key);
  if (!text) return [];
  const parsed: unknown = JSON.parse(text);
  return Array.isArray(parsed) ? (parsed as T[]) : [];
}

export const useTestCasesStore = create<TestCasesState>()((set, get) => {
  const change = (next: Partial<TestCasesState>) => {
    set(next);
    get().saveToStorage();
  };
  const mapCase = (id: string, f: (c: TestCase) => TestCase) => get().testCases.map((c) => (c.id === id ? f(c) : c));
  const mapAssertion = (caseId: string, assertionId: string, f: (a: ToolAssertion) => ToolAssertion) =>
    mapCase(caseId, (c) => ({
      ...c,
      expectedToolCalls: c.expectedToolCalls.map((a) => (a.id === assertionId ? f(a) : a)),
    }));

  return {
    testCases: [],
    selectedTestCaseId: null,
    isGenerating: false,
    showResultsView: false,
    runHistory: [],
    currentProjectId: "default",
    addTestCase: (fields) => {
      const id = newTestCaseId();
      change({ testCases: [...get().testCases, { ...fields, id, status: "idle" }], selectedTestCaseId: id });
      return id;
    },
    updateTestCase: (id, fields) => change({ testCases: mapCase(id, (c) => ({ ...c, ...fields })) }),
    removeTestCase: (id) =>
      change({
        testCases: get().testCases.filter((c) => c.id !== id),
        selectedTestCaseId: get().selectedTestCaseId === id ? null : get().selectedTestCaseId,
      }),
    selectTestCase: (id) => set({ selectedTestCaseId: id }),
    addToolAssertion: (caseId) =>
      change({
        testCases: mapCase(caseId, (c) => ({
          ...c,
          expectedToolCalls: [...c.expectedToolCalls, { id: newAssertionId(), toolName: "", arguments: [] }],
        })),
      }),
    updateToolAssertion: (caseId, assertionId, fields) =>
      change({ testCases: mapAssertion(caseId, assertionId, (a) => ({ ...a, ...fields })) }),
    removeToolAssertion: (caseId, assertionId) =>
      change({
        testCases: mapCase(caseId, (c) => ({
          ...c,
          expectedToolCalls: c.expectedToolCalls.filter((a) => a.id !== assertionId),
        })),
      }),
    addToolAssertionArg: (caseId, assertionId) =>
      change({
        testCases: mapAssertion(caseId, assertionId, (a) => ({ ...a, arguments: [...a.arguments, { key: "", value: "" }] })),
      }),
    updateToolAssertionArg: (caseId, assertionId, index, fields) =>
      change({
        testCases: mapAssertion(caseId, assertionId, (a) => ({
          ...a,
          arguments: a.arguments.map((arg, i) => (i === index ? { ...arg, ...fields } : arg)),
        })),
      }),
    removeToolAssertionArg: (caseId, assertionId, index) =>
      change({
        testCases: mapAssertion(caseId, assertionId, (a) => ({
          ...a,
          arguments: a.arguments.filter((_, i) => i !== index),
        })),
      }),
    setTestCaseStatus: (id, status) => change({ testCases: mapCase(id, (c) => ({ ...c, status })) }),
    recordTestRun: (run) =>
      change({
        runHistory: [run, ...get().runHistory].slice(0, RUN_HISTORY_LIMIT),
        testCases: mapCase(run.testCaseId, (c) => ({
          ...c,
          status: run.status,
          lastRunAt: run.timestamp,
          lastRunDuration: run.duration,
          lastRunMessages: run.messages,
          lastRunToolCallsMatched: run.toolCallsMatched,
          lastRunModel: run.model,
        })),
      }),
    clearAllTestCases: () => change({ testCases: [], selectedTestCaseId: null }),
    clearRunHistory: () => change({ runHistory: [] }),
    setGenerating: (busy) => set({ isGenerating: busy }),
    setShowResultsView: (show) => set({ showResultsView: show }),
    setCurrentProject: (id) => set({ currentProjectId: id }),
    loadFromStorage: (id) => {
      set({ currentProjectId: id });
      try {
        const testCases = readList<TestCase>(testCasesKey(id));
        const runHistory = readList<TestRun>(runHistoryKey(id));
        set({ testCases, runHistory, selectedTestCaseId: null });
      } catch (error) {
        console.error("[TestCases] Failed to load from storage:", error);
      }
    },
    saveToStorage: () => {
      const { currentProjectId, testCases, runHistory } = get();
      try {
        localStorage.setItem(testCasesKey(currentProjectId), JSON.stringify(testCases));
        localStorage.setItem(runHistoryKey(currentProjectId), JSON.stringify(runHistory));
      } catch (error) {
        console.error("[TestCases] Failed to save to storage:", error);
      }
    },
  };
});
