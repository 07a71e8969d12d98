// The page's project store: records, tabs, the active tab and the recent projects.
export {
  useProjectStore,
  useProjectTabsCount,
  useActiveTabId,
  useActiveTabStatus,
  type ActiveTabStatus,
  createProjectStore,
  readRecentProjects,
  RECENT_PROJECTS_KEY,
  RECENT_PROJECTS_LIMIT,
  type ProjectStore,
  type ProjectStoreState,
} from "./store";
export * from "./types";
export { activeTabLists, activeTabOwnsLists } from "./own-lists";
export { AddServerDialog, DIALOG_TABS } from "./AddServerDialog";
export { ProjectConnectionScreen } from "./ProjectConnectionScreen";
export { ProjectSwitcher } from "./ProjectSwitcher";
export { pickMarketplaceInstallation, loadMarketplace, type MarketplaceServer, type PickedInstallation } from "./marketplace";
export {
  connectFromScreen,
  addFromSwitcher,
  reconnectTab,
  switchToTab,
  toggleTab,
  removeProjectTab,
  chooseAllProjects,
  watchLostConnections,
  type FlowDeps,
  type ConnectionApi,
} from "./connect-flows";
