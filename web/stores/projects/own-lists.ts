// The list calls of the inspector screens, for the active tab alone: each
// list is asked of the tab's own connection (its project key); a tab that is
// connecting, failed or disconnected gets empty lists and sends nothing, never
// the lists of the server that was active before it; an answer that arrives
// after the tab changed is dropped.
import { api, type LumbraApi } from "@/clients/mcp";
import { useProjectStore } from "./store";

type ListCalls = Pick<
  LumbraApi,
  | "getTools"
  | "getResources"
  | "getPrompts"
  | "getToolsFromAllProjects"
  | "getResourcesFromAllProjects"
  | "getPromptsFromAllProjects"
>;

/** The project key of the active tab when it is connected; null otherwise. */
export function connectedTabKey(): string | null {
  const tab = useProjectStore.getState().getActiveTab();
  return tab !== null && tab.isConnected ? tab.project.path : null;
}

/** The project key the active tab's calls go to; null without an active tab. */
export function activeTabKey(): string | null {
  return useProjectStore.getState().getActiveTab()?.project.path ?? null;
}

/** Whether the active tab may show lists (always in the all-projects mode). */
export function activeTabOwnsLists(): boolean {
  return useProjectStore.getState().isAllMode || connectedTabKey() !== null;
}

export function ownLists(client: ListCalls = api) {
  const guarded =
    <T>(call: (key: string) => Promise<T>, empty: T) =>
    async (): Promise<T> => {
      const tabId = useProjectStore.getState().activeTabId;
      const key = connectedTabKey();
      if (key === null) return empty;
      const answer = await call(key);
      return useProjectStore.getState().activeTabId === tabId && connectedTabKey() === key ? answer : empty;
    };
  return {
    getTools: guarded((key) => client.getTools({ key }), { tools: [] }),
    getResources: guarded((key) => client.getResources({ key }), { resources: [] }),
    getPrompts: guarded((key) => client.getPrompts({ key }), { prompts: [] }),
    getToolsFromAllProjects: () => client.getToolsFromAllProjects(),
    getResourcesFromAllProjects: () => client.getResourcesFromAllProjects(),
    getPromptsFromAllProjects: () => client.getPromptsFromAllProjects(),
  };
}

/** The screens' list source. */
export const activeTabLists = ownLists();
