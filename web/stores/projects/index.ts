// The page's project store: records, tabs, the active tab and the recent projects.
// The screens and dialogs are imported from their own modules, so that every
// user of the store does not load them with it.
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
export * from "@/project-records/types";
export { activeTabKey, activeTabLists, activeTabOwnsLists, connectedTabKey } from "./own-lists";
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
