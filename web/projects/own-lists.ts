// The list calls of the inspector screens, for the active tab alone: a tab
// that is connecting, failed or disconnected, or whose server is not the
// client's active one, gets empty lists, never the lists of the server that
// was active before it; an answer that arrives after the tab changed is dropped.
import { api, type LumbraApi } from "@/mcp";
import { useProjectStore } from "./store";

type ListCalls = Pick<
  LumbraApi,
  | "getTools"
  | "getResources"
  | "getPrompts"
  | "getToolsFromAllProjects"
  | "getResourcesFromAllProjects"
  | "getPromptsFromAllProjects"
  | "projectPath"
>;

/** Whether the client's active connection serves the active tab (always in the all-projects mode). */
export function activeTabOwnsLists(client: Pick<ListCalls, "projectPath"> = api): boolean {
  const state = useProjectStore.getState();
  if (state.isAllMode) return true;
  const tab = state.getActiveTab();
  // Without an active connection the client answers empty lists itself.
  return tab !== null && tab.isConnected && (client.projectPath === null || client.projectPath === tab.project.path);
}

export function ownLists(client: ListCalls = api) {
  const guarded =
    <T>(call: () => Promise<T>, empty: T) =>
    async (): Promise<T> => {
      const tabId = useProjectStore.getState().activeTabId;
      if (!activeTabOwnsLists(client)) return empty;
      const answer = await call();
      return useProjectStore.getState().activeTabId === tabId && activeTabOwnsLists(client) ? answer : empty;
    };
  return {
    getTools: guarded(() => client.getTools(), { tools: [] }),
    getResources: guarded(() => client.getResources(), { resources: [] }),
    getPrompts: guarded(() => client.getPrompts(), { prompts: [] }),
    getToolsFromAllProjects: () => client.getToolsFromAllProjects(),
    getResourcesFromAllProjects: () => client.getResourcesFromAllProjects(),
    getPromptsFromAllProjects: () => client.getPromptsFromAllProjects(),
  };
}

/** The screens' list source. */
export const activeTabLists = ownLists();
