// Opening, reconnecting, switching and closing project tabs. The connection
// screen and the project switcher share these; each takes its collaborators
// as `deps` so the flows can be driven with a client whose answers a test
// controls.
import { trackEvent } from "@/clients/analytics/analytics";
import { api, type LumbraApi } from "@/clients/mcp";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { PROJECT_SWITCHED_EVENT, useProjectStore } from "./store";
import { connectionErrorText, connectionTypeOf, type ProjectRecord, type TabAuth } from "@/project-records/types";

export type ConnectionApi = Pick<
  LumbraApi,
  | "connectToProject"
  | "connectToStdioServer"
  | "connectToHttpServer"
  | "getWidgetsPort"
  | "disconnectProject"
  | "isConnectedTo"
  | "setActiveProject"
>;

export interface FlowDeps {
  api: ConnectionApi;
  projects: typeof useProjectStore;
  setConnection: (connection: { connected: boolean; status: "connected" | "connecting" | "disconnected" }) => void;
  fetchModels: () => Promise<void> | void;
  trackEvent: (name: string, properties: Record<string, unknown>) => void;
  dispatchSwitched: () => void;
  now: () => Date;
  /** Wait before a remaining tab is reconnected after the active one was removed. */
  reconnectDelayMs: number;
}

export function defaultDeps(): FlowDeps {
  return {
    api,
    projects: useProjectStore,
    setConnection: (connection) => useLumbraStore.getState().setConnection(connection),
    fetchModels: () => useLumbraStore.getState().fetchModels(),
    trackEvent,
    dispatchSwitched: () => window.dispatchEvent(new CustomEvent(PROJECT_SWITCHED_EVENT)),
    now: () => new Date(),
    reconnectDelayMs: 100,
  };
}

const LOG = "[ProjectSwitcher]";

const CONNECTED = { connected: true, status: "connected" } as const;
const DISCONNECTED = { connected: false, status: "disconnected" } as const;

/** Connects the record by its type; answers the widget server's port of a framework project. */
export async function connectByType(client: ConnectionApi, record: ProjectRecord): Promise<number | null> {
  switch (connectionTypeOf(record)) {
    case "stdio":
      await client.connectToStdioServer(record.name, record.command ?? "", record.args ?? [], record.env, record.path);
      return null;
    case "http":
      await client.connectToHttpServer(record.name, record.url ?? "", record.headers, record.path);
      return null;
    default:
      await client.connectToProject(record.path, "npx", ["tsx", "src/index.ts"], { name: record.name });
      return client.getWidgetsPort(record.path);
  }
}

/** The record after a successful connection: the widget port when there is one, and now. */
function connectedRecord(record: ProjectRecord, port: number | null, now: Date): ProjectRecord {
  const isProject = connectionTypeOf(record) === "zandor";
  return {
    ...record,
    ...(isProject && port !== null && port !== undefined ? { widgetsPort: port } : {}),
    lastConnected: now.toISOString(),
  };
}

/**
 * The record as connected again: an HTTP server the user signed in to over
 * OAuth gets the access token as its bearer header, unless the record brings
 * its own. Only the connection sees it; the stored record stays as it was.
 */
export function withSignedInBearer(record: ProjectRecord, auth: TabAuth): ProjectRecord {
  const token = auth.oauthState?.currentToken?.access_token;
  if (connectionTypeOf(record) !== "http" || typeof token !== "string" || token === "") return record;
  const headers = record.headers ?? {};
  if (Object.keys(headers).some((name) => name.toLowerCase() === "authorization")) return record;
  return { ...record, headers: { ...headers, Authorization: `Bearer ${token}` } };
}

function bearerOf(record: ProjectRecord): string | null {
  const value = record.headers?.Authorization;
  return typeof value === "string" && value.startsWith("Bearer ") ? value.slice("Bearer ".length) : null;
}

/**
 * Files a tab's successful connection: the record with its new port and time
 * in the tab and at the front of the recent list, whichever road connected it.
 */
export function recordConnected(
  projects: typeof useProjectStore,
  tabId: string,
  record: ProjectRecord,
  port: number | null,
  now: Date,
): void {
  const s = projects.getState();
  const updated = connectedRecord(record, port, now);
  s.updateTabProject(tabId, updated);
  s.updateTabConnection(tabId, { isConnected: true, isConnecting: false });
  s.addRecentProject(updated);
}

/** Connects a tab's record and, on success, files the connected record in the tab and the recent list. */
async function connectTab(deps: FlowDeps, tabId: string, record: ProjectRecord) {
  const port = await connectByType(deps.api, record);
  recordConnected(deps.projects, tabId, record, port, deps.now());
  deps.setConnection(CONNECTED);
  return deps.projects.getState();
}

/** The connection screen's road: analytics for framework projects, the bearer token into the tab's credentials. */
export async function connectFromScreen(record: ProjectRecord, deps: FlowDeps = defaultDeps()): Promise<string> {
  const isProject = connectionTypeOf(record) === "zandor";
  if (isProject) deps.trackEvent("project_connection_started", { project_name: record.name, project_path: record.path });
  const store = deps.projects.getState();
  const tabId = store.addTab(record);
  store.updateTabConnection(tabId, { isConnecting: true });
  try {
    const s = await connectTab(deps, tabId, record);
    if (isProject) {
      deps.trackEvent("project_connected", {
        project_name: record.name,
        project_path: record.path,
        has_widgets: record.hasWidgets ?? false,
      });
    }
    const token = connectionTypeOf(record) === "http" ? bearerOf(record) : null;
    if (token !== null) s.updateTabAuth(tabId, { jwtToken: token });
  } catch (error) {
    deps.projects.getState().updateTabConnection(tabId, {
      isConnected: false,
      isConnecting: false,
      connectionError: connectionErrorText(error),
    });
  }
  return tabId;
}

/** The switcher's "Add New Project" road: the new tab becomes active before it connects. */
export async function addFromSwitcher(
  record: ProjectRecord,
  deps: FlowDeps = defaultDeps(),
  closeDialog: () => void = () => {},
): Promise<string> {
  console.log(`${LOG} Adding ${connectionTypeOf(record)} project:`, record.path);
  const store = deps.projects.getState();
  const tabId = store.addTab(record);
  store.updateTabConnection(tabId, { isConnecting: true });
  closeDialog();
  deps.projects.getState().setActiveTab(tabId);
  deps.dispatchSwitched();
  try {
    await connectTab(deps, tabId, record);
    void Promise.resolve(deps.fetchModels()).catch(() => {});
    console.log(`${LOG} Connected to new project:`, record.name);
  } catch (error) {
    console.error(`${LOG} Failed to add project:`, error);
    deps.projects.getState().updateTabConnection(tabId, {
      isConnected: false,
      isConnecting: false,
      connectionError: connectionErrorText(error),
    });
  }
  return tabId;
}

/**
 * The client follows the last connection made; when that was not the active
 * tab, point it back at the active tab's server so the pages keep showing it.
 */
function keepClientOnActiveTab(deps: FlowDeps): void {
  const active = deps.projects.getState().getActiveTab();
  if (active && deps.api.isConnectedTo(active.project.path)) deps.api.setActiveProject(active.project.path);
}

/**
 * Connects an existing tab again (Retry, the switch, a sign-in's new token).
 * Its success is filed like a first connection's, so a project first
 * connected this way enters the recent list too.
 */
export async function reconnectTab(tabId: string, deps: FlowDeps = defaultDeps()): Promise<void> {
  const tab = deps.projects.getState().tabs.find((candidate) => candidate.id === tabId);
  if (!tab) return;
  const record = tab.project;
  deps.projects.getState().updateTabConnection(tabId, { isConnecting: true, connectionError: null });
  console.log(`${LOG} Connecting to ${connectionTypeOf(record)} project:`, record.path);
  try {
    const port = await connectByType(deps.api, withSignedInBearer(record, tab.auth));
    // The record as it stands now: the tab may have taken a newer one meanwhile.
    const current = deps.projects.getState().tabs.find((candidate) => candidate.id === tabId)?.project ?? record;
    recordConnected(deps.projects, tabId, current, port, deps.now());
    deps.setConnection(CONNECTED);
    keepClientOnActiveTab(deps);
    console.log(`${LOG} Connected to project:`, record.name);
  } catch (error) {
    console.error(`${LOG} Failed to connect:`, error);
    deps.projects.getState().updateTabConnection(tabId, {
      isConnected: false,
      isConnecting: false,
      connectionError: connectionErrorText(error),
    });
    deps.setConnection(DISCONNECTED);
  }
}

/**
 * A server that died under an exchange leaves its tab disconnected, with the
 * reason as its error, so the switcher offers to reconnect it.
 */
export function watchLostConnections(
  deps: Pick<FlowDeps, "projects" | "setConnection"> = defaultDeps(),
  client: Pick<LumbraApi, "onConnectionLost"> = api,
): () => void {
  return client.onConnectionLost((key, reason) => {
    const s = deps.projects.getState();
    for (const tab of s.tabs) {
      if (tab.project.path === key) s.updateTabConnection(tab.id, { isConnected: false, isConnecting: false, connectionError: reason });
    }
    if (s.getActiveTab()?.project.path === key) deps.setConnection(DISCONNECTED);
  });
}

/** Choosing a row of the "Select Project" window. Answers false when only the window needs closing. */
export function switchToTab(tabId: string, deps: FlowDeps = defaultDeps()): boolean {
  const state = deps.projects.getState();
  const wasAllMode = state.isAllMode;
  if (wasAllMode) state.setAllMode(false);
  if (tabId === state.activeTabId && !wasAllMode) return false;
  const tab = state.tabs.find((candidate) => candidate.id === tabId);
  if (!tab) return false;
  deps.projects.getState().setActiveTab(tabId);
  if (deps.api.isConnectedTo(tab.project.path)) {
    deps.api.setActiveProject(tab.project.path);
    deps.projects.getState().updateTabConnection(tabId, { isConnected: true });
    deps.setConnection(CONNECTED);
    console.log(`${LOG} Switched to existing connection:`, tab.project.name);
  }
  deps.dispatchSwitched();
  return true;
}

/** "All Projects": the mode change announces itself, and the window announces it once more. */
export function chooseAllProjects(deps: FlowDeps = defaultDeps()): void {
  deps.projects.getState().setAllMode(true);
  deps.dispatchSwitched();
}

/** The row's switch: disconnect a connected tab, connect an idle one, leave a connecting one alone. */
export async function toggleTab(tabId: string, deps: FlowDeps = defaultDeps()): Promise<void> {
  const tab = deps.projects.getState().tabs.find((candidate) => candidate.id === tabId);
  if (!tab) return;
  if (tab.isConnected) {
    try {
      await deps.api.disconnectProject(tab.project.path);
      deps.projects.getState().updateTabConnection(tabId, { isConnected: false, isConnecting: false });
      if (deps.projects.getState().activeTabId === tabId) deps.setConnection(DISCONNECTED);
    } catch (error) {
      console.error(`${LOG} Failed to disconnect:`, error);
    }
    return;
  }
  if (!tab.isConnecting) await reconnectTab(tabId, deps);
}

/**
 * Disconnects and closes a tab. When it was the active one, the tab the store
 * makes active next is brought into use: taken over when the client still
 * holds its connection, else connected again after a short wait.
 */
export async function removeProjectTab(tabId: string, deps: FlowDeps = defaultDeps()): Promise<void> {
  const tab = deps.projects.getState().tabs.find((candidate) => candidate.id === tabId);
  if (!tab) return;
  const wasActive = deps.projects.getState().activeTabId === tabId;
  try {
    await deps.api.disconnectProject(tab.project.path);
    console.log(`${LOG} Disconnected project:`, tab.project.name);
  } catch (error) {
    console.error(`${LOG} Failed to disconnect:`, error);
  }
  deps.projects.getState().removeTab(tabId);
  if (!wasActive) return;
  const next = deps.projects.getState().getActiveTab();
  if (!next) return;
  if (deps.api.isConnectedTo(next.project.path)) {
    deps.api.setActiveProject(next.project.path);
    deps.projects.getState().updateTabConnection(next.id, { isConnected: true });
    deps.setConnection(CONNECTED);
    return;
  }
  setTimeout(() => {
    // The tab may have gone, or started connecting, meanwhile.
    const still = deps.projects.getState().tabs.find((candidate) => candidate.id === next.id);
    if (!still || still.isConnecting) return;
    void reconnectTab(next.id, deps).then(() => deps.dispatchSwitched());
  }, deps.reconnectDelayMs);
}
