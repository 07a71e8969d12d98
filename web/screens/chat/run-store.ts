// The chat's running work, outside React: each run (a send with its
// continuation passes, a widget-started call, the initial tool, a prompt) is
// tied to the chat it started in and holds its own busy mark; approvals wait
// here, so leaving the screen and coming back finds the question again.
import { create } from "zustand";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { isOverBudget } from "./chat-tabs";
import { estimateTokens } from "./compaction";
import { useChatTabStore } from "./tab-store";
import type { ChatMessage } from "./types";

export interface ChatRun {
  id: string;
  /** The chat tab it started in; null for the global list used while no tab is active. */
  tabId: string | null;
}

export interface PendingApproval {
  runId: string;
  tabId: string | null;
  toolName: string;
  arguments: Record<string, unknown>;
  resolve: (allowed: boolean) => void;
}

interface RunState {
  runs: ChatRun[];
  /** Asked in order, one dialog at a time. */
  approvals: PendingApproval[];
  startRun(tabId: string | null): ChatRun;
  endRun(id: string): void;
  ask(run: ChatRun, toolName: string, args: Record<string, unknown>): Promise<boolean>;
  /** Answers the first waiting question. */
  answer(allowed: boolean): void;
  /** Denies what runs of a chat that is gone still ask. */
  denyForMissingTabs(tabIds: Set<string>): void;
}

let serial = 0;

export const useChatRunStore = create<RunState>()((set, get) => ({
  runs: [],
  approvals: [],
  startRun: (tabId) => {
    serial += 1;
    const run = { id: `run_${serial}`, tabId };
    set({ runs: [...get().runs, run] });
    return run;
  },
  endRun: (id) => set({ runs: get().runs.filter((run) => run.id !== id) }),
  ask: (run, toolName, args) =>
    new Promise<boolean>((resolve) => {
      set({ approvals: [...get().approvals, { runId: run.id, tabId: run.tabId, toolName, arguments: args, resolve }] });
    }),
  answer: (allowed) => {
    const [first, ...rest] = get().approvals;
    if (!first) return;
    set({ approvals: rest });
    first.resolve(allowed);
  },
  denyForMissingTabs: (tabIds) => {
    const gone = get().approvals.filter((a) => a.tabId !== null && !tabIds.has(a.tabId));
    if (gone.length === 0) return;
    set({ approvals: get().approvals.filter((a) => !gone.includes(a)) });
    for (const approval of gone) approval.resolve(false);
  },
}));

// A removed chat tab cannot show its run's question any more: it is denied.
useChatTabStore.subscribe((state, previous) => {
  if (state.tabs === previous.tabs) return;
  useChatRunStore.getState().denyForMissingTabs(new Set(state.tabs.map((tab) => tab.id)));
});

/** The messages of a run's chat, where its messages go, and its budget. */
export interface ChatTarget {
  messages(): ChatMessage[];
  add(message: ChatMessage): void;
  /** Spent, or its tab is gone. */
  isOverBudget(): boolean;
  /** The chat's project path: null for an all-projects chat. */
  projectPath: string | null;
}

export function chatTarget(tabId: string | null): ChatTarget {
  const tab = () => useChatTabStore.getState().tabs.find((t) => t.id === tabId) ?? null;
  if (tabId === null) {
    const list = () => useLumbraStore.getState().chatMessages;
    return {
      messages: list,
      add: (message) => useLumbraStore.getState().addChatMessage(message),
      // Without a tab the global list is held to the same budget a new tab has.
      isOverBudget: () => isOverBudget(list().reduce((sum, m) => sum + estimateTokens(m), 0)),
      projectPath: null,
    };
  }
  return {
    messages: () => tab()?.messages ?? [],
    add: (message) => useChatTabStore.getState().addMessageTo(tabId, message),
    isOverBudget: () => {
      const current = tab();
      return current === null || isOverBudget(current.usedTokens);
    },
    projectPath: tab()?.projectPath ?? null,
  };
}

/** The chat the user sees now: the active tab, else the global list. */
export function activeChatTabId(): string | null {
  return useChatTabStore.getState().getActiveTab()?.id ?? null;
}
