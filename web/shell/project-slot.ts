// How the frame sees the project tabs: read from the project store. The frame
// uses nothing else of it.
export { useProjectTabsCount, useActiveTabId, useActiveTabStatus, type ActiveTabStatus } from "@/projects/store";
