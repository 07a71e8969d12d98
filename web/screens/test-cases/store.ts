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
import { recordStorage } from "@/ui/storage-writes";

export type TestCaseFields = Omit<TestCase, "id" | "status">;

export interface TestCasesState {
  testCases: TestCase[];
  selectedTestCaseId: string | null;
  isGenerating: boolean;
  showResultsView: boolean;
  runHistory: TestRun[];
  currentProjectId: string;
  /** Adds and selects the case; into `projectId`'s stored list, unselected, when that is not the current project. */
  addTestCase: (fields: TestCaseFields, projectId?: string) => string;
  updateTestCase: (id: string, fields: Partial<TestCase>) => void;
  removeTestCase: (id: string) => void;
  selectTestCase: (id: string | null) => void;
  addToolAssertion: (caseId: string) => void;
  updateToolAssertion: (caseId: string, assertionId: string, fields: Partial<ToolAssertion>) => void;
  removeToolAssertion: (caseId: string, assertionId: string) => void;
  addToolAssertionArg: (caseId: string, assertionId: string) => void;
  updateToolAssertionArg: (caseId: string, assertionId: string, index: number, fields: { key?: string; value?: string }) => void;
  removeToolAssertionArg: (caseId: string, assertionId: string, index: number) => void;
  /** `projectId` names the project the case belongs to; the current one when left out. */
  setTestCaseStatus: (id: string, status: TestCaseStatus, projectId?: string) => void;
  /** Records the run in `projectId`'s lists (the current project when left out), loaded or not. */
  recordTestRun: (run: TestRun, projectId?: string) => void;
  /** Whether a run of this case is going in this page. */
  isRunning: (id: string) => boolean;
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

// Cases whose run is going in this page. A stored "running" outside this set
// was left by a page that closed mid-run, and reads as not run.
const running = new Set<string>();

const settled = (c: TestCase): TestCase => (c.status === "running" && !running.has(c.id) ? { ...c, status: "idle" } : c);

type Lists = Pick<TestCasesState, "testCases" | "runHistory">;

// A refused write is told in the window; the lists in memory stay as they are.
const writes = recordStorage();

function writeLists(id: string, lists: Lists) {
  writes.setItem(testCasesKey(id), JSON.stringify(lists.testCases));
  writes.setItem(runHistoryKey(id), JSON.stringify(lists.runHistory));
}

const withStatus = (cases: TestCase[], id: string, status: TestCaseStatus) =>
  cases.map((c) => (c.id === id ? { ...c, status } : c));

function withRun(lists: Lists, run: TestRun): Lists {
  return {
    runHistory: [run, ...lists.runHistory].slice(0, RUN_HISTORY_LIMIT),
    testCases: lists.testCases.map((c) =>
      c.id === run.testCaseId
        ? {
            ...c,
            status: run.status,
            lastRunAt: run.timestamp,
            lastRunDuration: run.duration,
            lastRunMessages: run.messages,
            lastRunToolCallsMatched: run.toolCallsMatched,
            lastRunModel: run.model,
          }
        : c,
    ),
  };
}

export const useTestCasesStore = create<TestCasesState>()((set, get) => {
  const change = (next: Partial<TestCasesState>) => {
    set(next);
    get().saveToStorage();
  };
  const mapCase = (id: string, f: (c: TestCase) => TestCase) => get().testCases.map((c) => (c.id === id ? f(c) : c));
  // A run outlives a switch of the active project: its results go to the
  // lists of the project it started in, shown or only stored.
  const changeProject = (projectId: string | undefined, f: (lists: Lists) => Lists) => {
    const state = get();
    if (projectId === undefined || projectId === state.currentProjectId)
      return change(f({ testCases: state.testCases, runHistory: state.runHistory }));
    let lists: Lists;
    try {
      lists = { testCases: readList<TestCase>(testCasesKey(projectId)), runHistory: readList<TestRun>(runHistoryKey(projectId)) };
    } catch (error) {
      console.error("[TestCases] Failed to load from storage:", error);
      return;
    }
    writeLists(projectId, f(lists));
  };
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
    addTestCase: (fields, projectId) => {
      const id = newTestCaseId();
      const added: TestCase = { ...fields, id, status: "idle" };
      if (projectId === undefined || projectId === get().currentProjectId)
        change({ testCases: [...get().testCases, added], selectedTestCaseId: id });
      else changeProject(projectId, (lists) => ({ ...lists, testCases: [...lists.testCases, added] }));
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
    setTestCaseStatus: (id, status, projectId) => {
      if (status === "running") running.add(id);
      else running.delete(id);
      changeProject(projectId, (lists) => ({ ...lists, testCases: withStatus(lists.testCases, id, status) }));
    },
    recordTestRun: (run, projectId) => {
      running.delete(run.testCaseId);
      changeProject(projectId, (lists) => withRun(lists, run));
    },
    isRunning: (id) => running.has(id),
    clearAllTestCases: () => change({ testCases: [], selectedTestCaseId: null }),
    clearRunHistory: () => change({ runHistory: [] }),
    setGenerating: (busy) => set({ isGenerating: busy }),
    setShowResultsView: (show) => set({ showResultsView: show }),
    setCurrentProject: (id) => set({ currentProjectId: id }),
    loadFromStorage: (id) => {
      set({ currentProjectId: id });
      try {
        const testCases = readList<TestCase>(testCasesKey(id)).map(settled);
        const runHistory = readList<TestRun>(runHistoryKey(id));
        set({ testCases, runHistory, selectedTestCaseId: null });
      } catch (error) {
        console.error("[TestCases] Failed to load from storage:", error);
      }
    },
    saveToStorage: () => {
      const { currentProjectId, testCases, runHistory } = get();
      writeLists(currentProjectId, { testCases, runHistory });
    },
  };
});
