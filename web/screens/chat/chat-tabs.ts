// Chat tabs as plain records: ids, names, removal, what is stored and the
// automatic choice of the active tab.
import { estimateTokens } from "./compaction";
import type { ChatMessage } from "./types";

export const CHAT_TABS_KEY = "quillory_chat_tabs";
export const MAX_CHAT_TOKENS = 100000;
export const STORED_MESSAGES = 50;

export interface ChatTab {
  id: string;
  name: string;
  projectPath: string | null;
  messages: ChatMessage[];
  usedTokens: number;
  createdAt: number;
  lastMessageAt: number;
}

export function newChatTabId(now = Date.now(), random = Math.random): string {
  return `chat_${now}_${random().toString(36).slice(2, 11)}`;
}

const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1) || path;

export function defaultTabName(projectPath: string | null): string {
  return projectPath === null ? "Chat - All Projects" : `Chat - ${lastSegment(projectPath)}`;
}

/** The name of the tab that " New Chat" opens in place of a full one. */
export function renewedTabName(name: string): string {
  return `${name.replace(/ \((Copy|New)\)$/, "")} (New)`;
}

/** The active id after removing `id`: the tab before it, else the new first tab. */
export function activeAfterRemoval(tabs: ChatTab[], activeId: string | null, id: string): string | null {
  const index = tabs.findIndex((tab) => tab.id === id);
  if (index === -1 || activeId !== id) return activeId;
  const remaining = tabs.filter((tab) => tab.id !== id);
  return (index > 0 ? remaining[index - 1] : remaining[0])?.id ?? null;
}

export function withMessage(tab: ChatTab, message: ChatMessage, now = Date.now()): ChatTab {
  return {
    ...tab,
    messages: [...tab.messages, message],
    usedTokens: tab.usedTokens + estimateTokens(message),
    lastMessageAt: now,
  };
}

export function isOverBudget(usedTokens: number): boolean {
  return usedTokens >= MAX_CHAT_TOKENS;
}

/**
 * An attachment's data stay in the page: one large image would otherwise
 * make every later save of every tab fail on the storage quota.
 */
function storedMessage(message: ChatMessage): ChatMessage {
  if (!message.file) return message;
  const { data, ...rest } = message.file;
  return { ...message, file: { ...rest, data: "", size: message.file.size ?? data.length } };
}

export function serializeTabs(tabs: ChatTab[]): string {
  return JSON.stringify(tabs.map((tab) => ({ ...tab, messages: tab.messages.slice(-STORED_MESSAGES).map(storedMessage) })));
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** Stored tabs; unreadable text gives none. */
export function parseTabs(text: string | null): ChatTab[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isRecord).filter((tab) => typeof tab.id === "string").map((tab) => ({
    id: tab.id as string,
    name: typeof tab.name === "string" ? tab.name : defaultTabName(null),
    projectPath: typeof tab.projectPath === "string" ? tab.projectPath : null,
    messages: Array.isArray(tab.messages) ? (tab.messages.filter(isRecord) as ChatMessage[]) : [],
    usedTokens: typeof tab.usedTokens === "number" ? tab.usedTokens : 0,
    createdAt: typeof tab.createdAt === "number" ? tab.createdAt : 0,
    lastMessageAt: typeof tab.lastMessageAt === "number" ? tab.lastMessageAt : 0,
  }));
}

/** What the automatic selection sees of the project store. */
export interface SelectionInput {
  tabs: ChatTab[];
  activeTabId: string | null;
  isAllMode: boolean;
  /** The active project tab's project path, or null. */
  activeProjectPath: string | null;
  activeProjectName: string | null;
  anyProjectConnected: boolean;
  /** The project path the selection saw last time. */
  lastSeenPath: string | null;
}

export type SelectionStep =
  | { kind: "none" }
  | { kind: "activate"; id: string }
  | { kind: "create"; projectPath: string | null; name: string };

function lastOf(tabs: ChatTab[], pick: (tab: ChatTab) => boolean): ChatTab | undefined {
  for (let i = tabs.length - 1; i >= 0; i--) if (pick(tabs[i])) return tabs[i];
  return undefined;
}

/** One step of the automatic tab selection; the caller applies it. */
export function selectTab(input: SelectionInput): SelectionStep {
  const { tabs, activeTabId, isAllMode, activeProjectPath } = input;
  const active = tabs.find((tab) => tab.id === activeTabId);
  if (!isAllMode && activeProjectPath !== null && activeProjectPath !== input.lastSeenPath) {
    const existing = lastOf(tabs, (tab) => tab.projectPath === activeProjectPath);
    if (existing) return existing.id === activeTabId ? { kind: "none" } : { kind: "activate", id: existing.id };
    const name = input.activeProjectName ? `Chat - ${input.activeProjectName}` : defaultTabName(activeProjectPath);
    return { kind: "create", projectPath: activeProjectPath, name };
  }
  if (isAllMode && !(active && active.projectPath === null)) {
    const existing = lastOf(tabs, (tab) => tab.projectPath === null);
    if (existing) return { kind: "activate", id: existing.id };
    return { kind: "create", projectPath: null, name: defaultTabName(null) };
  }
  if (tabs.length === 0 && (input.anyProjectConnected || activeProjectPath !== null)) {
    if (isAllMode || activeProjectPath === null) return { kind: "create", projectPath: null, name: defaultTabName(null) };
    return { kind: "create", projectPath: activeProjectPath, name: defaultTabName(activeProjectPath) };
  }
  if (tabs.length > 0 && !active) return { kind: "activate", id: tabs[tabs.length - 1].id };
  return { kind: "none" };
}

/** The tabs the bar lists: all in all-projects mode, else the project's and the all-projects tabs. */
export function visibleTabs(tabs: ChatTab[], isAllMode: boolean, activeProjectPath: string | null): ChatTab[] {
  if (isAllMode) return tabs;
  return tabs.filter((tab) => tab.projectPath === null || tab.projectPath === activeProjectPath);
}

export interface BudgetGauge {
  percent: number;
  tone: "full" | "critical" | "warning" | "ok";
}

export function budgetGauge(usedTokens: number): BudgetGauge {
  const percent = Math.min((usedTokens / MAX_CHAT_TOKENS) * 100, 100);
  const tone = percent >= 100 ? "full" : percent > 90 ? "critical" : percent > 70 ? "warning" : "ok";
  return { percent, tone };
}
