// "Retry Connection": the tab's project is connected again the way it was made.
import { api } from "@/mcp";
import { connectionErrorText, useProjectStore, type ProjectTab } from "@/projects";
import { useLumbraStore } from "@/stores/lumbra-store";

export interface Connector {
  connectToHttpServer: (name: string, url: string, headers?: Record<string, string>, key?: string) => Promise<void>;
  connectToStdioServer: (
    name: string,
    command: string,
    args?: string[],
    env?: Record<string, string>,
    key?: string,
  ) => Promise<void>;
  connectToProject: (path: string, command?: string, args?: string[]) => Promise<void>;
}

export interface RetryHooks {
  updateTabConnection: (id: string, fields: { isConnected?: boolean; isConnecting?: boolean; connectionError?: string | null }) => void;
  onConnected: () => void;
}

export async function retryConnection(tab: ProjectTab, connector: Connector, hooks: RetryHooks): Promise<void> {
  const { project } = tab;
  hooks.updateTabConnection(tab.id, { isConnecting: true, connectionError: null });
  try {
    if (project.connectionType === "http") {
      await connector.connectToHttpServer(project.name, project.url ?? "", project.headers, project.path);
    } else if (project.connectionType === "stdio") {
      await connector.connectToStdioServer(project.name, project.command ?? "", project.args ?? [], project.env, project.path);
    } else {
      await connector.connectToProject(project.path, "npx", ["tsx", "src/index.ts"]);
    }
    hooks.updateTabConnection(tab.id, { isConnected: true, isConnecting: false });
    hooks.onConnected();
  } catch (error) {
    hooks.updateTabConnection(tab.id, {
      isConnected: false,
      isConnecting: false,
      connectionError: connectionErrorText(error),
    });
  }
}

/** The screens' "Retry Connection": the active tab, through the page's client and stores. */
export function retryActiveTab(): void {
  const tab = useProjectStore.getState().getActiveTab();
  if (!tab) return;
  void retryConnection(tab, api, {
    updateTabConnection: (id, fields) => useProjectStore.getState().updateTabConnection(id, fields),
    onConnected: () => useLumbraStore.getState().setConnection({ connected: true, status: "connected" }),
  });
}
