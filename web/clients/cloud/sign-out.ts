// The profile menu's disconnect: every project tab is closed, in order, and
// the cloud sign-in forgotten. A tab that fails to disconnect is still closed
// and does not stop the ones after it.
import type { ProjectTab } from "@/project-records/types";

export const DISCONNECT_CONFIRMATION = "Disconnecting will close all projects and sign you out. Continue?";

export interface DisconnectAllDeps {
  tabs: () => readonly ProjectTab[];
  disconnectProject: (path: string) => Promise<void>;
  removeTab: (id: string) => void;
  clearVantrelAuth: () => void;
}

export async function disconnectAllAndSignOut(deps: DisconnectAllDeps): Promise<void> {
  for (const tab of [...deps.tabs()]) {
    try {
      await deps.disconnectProject(tab.project.path);
    } catch (error) {
      console.error("[Vantrel Profile] Failed to disconnect project:", tab.project.name, error instanceof Error ? error.message : String(error));
    }
    deps.removeTab(tab.id);
  }
  deps.clearVantrelAuth();
}
