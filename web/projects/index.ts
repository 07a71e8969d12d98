// The page's project store: records, tabs, the active tab and the recent projects.
export {
  useProjectStore,
  useProjectTabsCount,
  useActiveTabId,
  useActiveTabStatus,
  type ActiveTabStatus,
  createProjectStore,
  readRecentProjects,
  storableRecord,
  RECENT_PROJECTS_KEY,
  RECENT_PROJECTS_LIMIT,
  type ProjectStore,
  type ProjectStoreState,
} from "./store";
export * from "./types";
