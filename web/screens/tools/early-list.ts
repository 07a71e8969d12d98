// The tool list asked for at the click on "Tools", while the screen's route
// is still being drawn; the screen's own first load takes that answer instead
// of asking again. One request either way, the same one the screen would make.
import type { api } from "@/clients/mcp";
import { activeTabLists } from "@/stores/projects/own-lists";
import { useProjectStore } from "@/stores/projects/store";

type ToolsAnswer = Awaited<ReturnType<typeof api.getTools>>;

/** A screen that has not mounted this long after the click asks afresh. */
export const EARLY_LIST_TTL_MS = 5000;

let early: { key: string; at: number; answer: Promise<ToolsAnswer> } | null = null;

/** What the list would be asked of: the active tab, or every connected tab in all-projects mode; null when not connected. */
function listKey(): string | null {
  const s = useProjectStore.getState();
  if (s.isAllMode) return s.tabs.some((tab) => tab.isConnected) ? "all" : null;
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  return tab?.isConnected ? `tab:${tab.id}` : null;
}

// Through the active tab's own lists, so an answer that outlives its tab is dropped.
const ask = (key: string) => (key === "all" ? activeTabLists.getToolsFromAllProjects() : activeTabLists.getTools());

/** Starts the list the tools screen is about to load. */
export function startToolsList(): void {
  const key = listKey();
  if (key === null) return;
  const answer = ask(key);
  // The screen handles a failure; until it takes the answer, nothing else should report it.
  answer.catch(() => {});
  early = { key, at: Date.now(), answer };
}

/** The list for the screen's load: the early one when it was asked of the same connections, else a new request. */
export function loadToolsList(): Promise<ToolsAnswer> {
  const key = listKey();
  const taken = early;
  early = null;
  if (taken && key === taken.key && Date.now() - taken.at <= EARLY_LIST_TTL_MS) return taken.answer;
  return useProjectStore.getState().isAllMode ? activeTabLists.getToolsFromAllProjects() : activeTabLists.getTools();
}
