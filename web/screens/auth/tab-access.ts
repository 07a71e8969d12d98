// The finishers' view of the project store.
import { useProjectStore } from "@/stores/projects";
import type { FinishDeps } from "@/clients/auth/finish";

export const storeTabAccess = (): Pick<FinishDeps, "findTab" | "updateTabAuth"> => ({
  findTab: (id) => {
    const tab = useProjectStore.getState().tabs.find((candidate) => candidate.id === id);
    return tab && { id: tab.id, name: tab.project.name, path: tab.project.path, auth: tab.auth };
  },
  updateTabAuth: (id, fields) => useProjectStore.getState().updateTabAuth(id, fields),
});
