// How the frame sees the project tabs. The project store (with its connection
// screen and project switcher) is built separately; until it lands, this small
// stand-in holds at most one tab that the frame's own connection placeholder
// opens, so every screen stays reachable. Replace the hooks' bodies with reads
// of the project store; the frame uses nothing else.
import { create } from "zustand";

export interface ActiveTabStatus {
  connected: boolean;
  connecting: boolean;
  connectionType: "zandor" | "http" | "stdio";
}

interface ProjectSlot {
  tabsCount: number;
  activeTabId: string | null;
  active: ActiveTabStatus | null;
}

const useProjectSlot = create<ProjectSlot>()(() => ({ tabsCount: 0, activeTabId: null, active: null }));

/** Number of open project tabs; the frame shows the connection screen at 0. */
export function useProjectTabsCount(): number {
  return useProjectSlot((s) => s.tabsCount);
}

/** The active tab's id, or null. */
export function useActiveTabId(): string | null {
  return useProjectSlot((s) => s.activeTabId);
}

/** Connection flags and transport of the active tab's project, or null. */
export function useActiveTabStatus(): ActiveTabStatus | null {
  return useProjectSlot((s) => s.active);
}

/** The placeholder's way in: one tab without a project. */
export function openStandInTab(): void {
  useProjectSlot.setState({
    tabsCount: 1,
    activeTabId: "tab_stand_in",
    active: { connected: false, connecting: false, connectionType: "zandor" },
  });
}
