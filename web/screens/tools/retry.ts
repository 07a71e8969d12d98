// "Retry Connection": the active tab is connected again on the same road as
// the switcher's retry, so its success is filed in the recent list too.
import { reconnectTab, useProjectStore } from "@/stores/projects";

export function retryActiveTab(): void {
  const tab = useProjectStore.getState().getActiveTab();
  if (tab) void reconnectTab(tab.id);
}
