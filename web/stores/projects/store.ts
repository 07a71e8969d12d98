// The page's project tabs and recent projects. Tabs and their credentials
// live in memory only; the recent list and the active widget port are stored.
// Recent records are stored whole, headers and variables included, so a
// server reconnects after a restart as it was added; the page's storage lives
// in the program's owner-only data folder.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { recordStorage } from "@/ui/storage-writes";
import { connectionTypeOf, type ConnectionType, type ProjectRecord, type ProjectTab, type TabAuth, type TabConnectionPatch } from "@/project-records/types";

export const RECENT_PROJECTS_KEY = "quillory_recent_projects";
export const WIDGETS_PORT_KEY = "zandor_widgets_port";
export const RECENT_PROJECTS_LIMIT = 10;
export const PROJECT_SWITCHED_EVENT = "project-switched";

export interface ProjectStoreState {
  tabs: ProjectTab[];
  activeTabId: string | null;
  /** The active tab's project, or null. */
  project: ProjectRecord | null;
  isAllMode: boolean;
  recentProjects: ProjectRecord[];

  addTab: (record: ProjectRecord) => string;
  removeTab: (id: string) => void;
  setActiveTab: (id: string) => void;
  updateTabConnection: (id: string, fields: TabConnectionPatch) => void;
  updateTabProject: (id: string, record: ProjectRecord) => void;
  updateTabAuth: (id: string, fields: Partial<TabAuth>) => void;
  getActiveTab: () => ProjectTab | null;
  getConnectedTabs: () => ProjectTab[];
  getTabByProjectPath: (path: string) => ProjectTab | undefined;
  getAuthForProject: (path: string) => TabAuth | undefined;
  setOAuthDiscovery: (path: string, discovery: unknown) => void;
  setAllMode: (flag: boolean) => void;
  addRecentProject: (record: ProjectRecord) => void;
  removeRecentProject: (path: string) => void;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Only a stored array of records counts; anything else reads as an empty list. */
export function readRecentProjects(): ProjectRecord[] {
  const text = storage()?.getItem(RECENT_PROJECTS_KEY);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry): entry is ProjectRecord => isRecord(entry) && typeof entry.path === "string");
  } catch {
    return [];
  }
}

// A refused write is told in the window; the list in memory stays as it is.
const writes = recordStorage(storage);

function writeRecentProjects(list: ProjectRecord[]): void {
  writes.setItem(RECENT_PROJECTS_KEY, JSON.stringify(list.slice(0, RECENT_PROJECTS_LIMIT)));
}

function writeWidgetsPort(record: ProjectRecord | null | undefined): void {
  const port = record?.widgetsPort;
  if (typeof port !== "number" || port === 0 || !Number.isFinite(port)) return;
  try {
    storage()?.setItem(WIDGETS_PORT_KEY, String(port));
  } catch {
    // The widget host falls back to its default port.
  }
}

function newTabId(): string {
  return `tab_${Date.now()}_${Math.random().toString(36).slice(2, 11)}`;
}

const activeProjectOf = (tabs: ProjectTab[], activeTabId: string | null) =>
  tabs.find((tab) => tab.id === activeTabId)?.project ?? null;

export type ProjectStore = UseBoundStore<StoreApi<ProjectStoreState>>;

/** A fresh store that reads the recent projects once, now. */
export function createProjectStore(): ProjectStore {
  return create<ProjectStoreState>()((set, get) => {
    /** Replaces the tabs (and maybe the active id), keeping `project` in step. */
    const setTabs = (tabs: ProjectTab[], activeTabId = get().activeTabId) =>
      set({ tabs, activeTabId, project: activeProjectOf(tabs, activeTabId) });

    const mapTab = (id: string, change: (tab: ProjectTab) => ProjectTab): boolean => {
      const { tabs } = get();
      const index = tabs.findIndex((tab) => tab.id === id);
      if (index === -1) return false;
      const next = [...tabs];
      next[index] = change(tabs[index]);
      setTabs(next);
      return true;
    };

    const publishRecent = (list: ProjectRecord[]) => {
      const recentProjects = list.slice(0, RECENT_PROJECTS_LIMIT);
      writeRecentProjects(recentProjects);
      set({ recentProjects });
    };

    return {
      tabs: [],
      activeTabId: null,
      project: null,
      isAllMode: false,
      recentProjects: readRecentProjects(),

      addTab: (record) => {
        const tab: ProjectTab = {
          id: newTabId(),
          project: record,
          isConnected: false,
          isConnecting: false,
          connectionError: null,
          auth: {},
        };
        setTabs([...get().tabs, tab], tab.id);
        writeWidgetsPort(record);
        return tab.id;
      },

      removeTab: (id) => {
        const { tabs, activeTabId } = get();
        const index = tabs.findIndex((tab) => tab.id === id);
        if (index === -1) return;
        const remaining = tabs.filter((tab) => tab.id !== id);
        let nextActive = activeTabId;
        if (activeTabId === id) nextActive = (index > 0 ? remaining[index - 1] : remaining[0])?.id ?? null;
        setTabs(remaining, nextActive);
        writeWidgetsPort(activeProjectOf(remaining, nextActive));
      },

      setActiveTab: (id) => {
        const tab = get().tabs.find((candidate) => candidate.id === id);
        if (!tab) return;
        writeWidgetsPort(tab.project);
        setTabs(get().tabs, id);
      },

      updateTabConnection: (id, fields) => {
        const patch: TabConnectionPatch = {};
        if ("isConnected" in fields) patch.isConnected = fields.isConnected;
        if ("isConnecting" in fields) patch.isConnecting = fields.isConnecting;
        if ("connectionError" in fields) patch.connectionError = fields.connectionError;
        mapTab(id, (tab) => ({ ...tab, ...patch }));
      },

      updateTabProject: (id, record) => {
        if (mapTab(id, (tab) => ({ ...tab, project: record })) && get().activeTabId === id) writeWidgetsPort(record);
      },

      updateTabAuth: (id, fields) => {
        mapTab(id, (tab) => {
          const auth: TabAuth = { ...tab.auth };
          for (const [key, value] of Object.entries(fields)) {
            if (value === undefined) delete auth[key];
            else auth[key] = value;
          }
          return { ...tab, auth };
        });
      },

      getActiveTab: () => {
        const { tabs, activeTabId } = get();
        return tabs.find((tab) => tab.id === activeTabId) ?? null;
      },
      getConnectedTabs: () => get().tabs.filter((tab) => tab.isConnected),
      getTabByProjectPath: (path) => get().tabs.find((tab) => tab.project.path === path),
      getAuthForProject: (path) => get().getTabByProjectPath(path)?.auth,

      setOAuthDiscovery: (path, discovery) => {
        const tab = get().getTabByProjectPath(path);
        if (!tab) return;
        get().updateTabAuth(tab.id, { oauthDiscovery: discovery });
        console.log("[ProjectStore] OAuth discovery set for project:", path);
      },

      setAllMode: (flag) => {
        set({ isAllMode: flag });
        if (flag && typeof window !== "undefined") window.dispatchEvent(new CustomEvent(PROJECT_SWITCHED_EVENT));
      },

      addRecentProject: (record) => {
        publishRecent([record, ...get().recentProjects.filter((entry) => entry.path !== record.path)]);
      },

      removeRecentProject: (path) => {
        publishRecent(get().recentProjects.filter((entry) => entry.path !== path));
      },
    };
  });
}

/** The page's one project store. */
export const useProjectStore = createProjectStore();

/** How many project tabs are open; the frame shows the connection screen while it is 0. */
export function useProjectTabsCount(): number {
  return useProjectStore((state) => state.tabs.length);
}

/** The active tab's id, or null. */
export function useActiveTabId(): string | null {
  return useProjectStore((state) => state.activeTabId);
}

export interface ActiveTabStatus {
  connected: boolean;
  connecting: boolean;
  connectionType: ConnectionType;
  projectPath: string;
}

/** Connection flags and transport of the active tab's project, or null. */
export function useActiveTabStatus(): ActiveTabStatus | null {
  return useProjectStore(
    useShallow((state) => {
      const tab = state.tabs.find((candidate) => candidate.id === state.activeTabId);
      return tab
        ? {
            connected: tab.isConnected,
            connecting: tab.isConnecting,
            connectionType: connectionTypeOf(tab.project),
            projectPath: tab.project.path,
          }
        : null;
    }),
  );
}
