// The page's records of MCP servers and their open tabs.

export type ConnectionType = "zandor" | "stdio" | "http";

export interface ProjectRecord {
  name: string;
  /** The record's key: a project folder, "stdio://" + name or "http://" + name. */
  path: string;
  /** Absent means "zandor". */
  connectionType?: ConnectionType;
  hasWidgets?: boolean;
  widgetsPort?: number;
  mcpServerPath?: string;
  command?: string;
  args?: string[];
  env?: Record<string, string>;
  url?: string;
  headers?: Record<string, string>;
  lastConnected?: string;
}

/** Credentials of one tab's server, merged key by key. */
export interface TabAuth {
  jwtToken?: string;
  apiKey?: string;
  oauthState?: { currentToken?: { access_token?: string; [key: string]: unknown } | null; [key: string]: unknown };
  oauthDiscovery?: unknown;
  [key: string]: unknown;
}

export interface ProjectTab {
  id: string;
  project: ProjectRecord;
  isConnected: boolean;
  isConnecting: boolean;
  connectionError: string | null;
  auth: TabAuth;
}

export type TabConnectionPatch = Partial<Pick<ProjectTab, "isConnected" | "isConnecting" | "connectionError">>;

/** The tab's state as one value, for screens that show it. */
export type TabConnectionState = "disconnected" | "connecting" | "connected" | "error";

export function tabConnectionState(tab: Pick<ProjectTab, "isConnected" | "isConnecting" | "connectionError">): TabConnectionState {
  if (tab.isConnecting) return "connecting";
  if (tab.isConnected) return "connected";
  return tab.connectionError ? "error" : "disconnected";
}

export const CONNECTION_FAILED = "Connection failed";

/**
 * A tab's error text for a failed connect. An error object shows its message;
 * a plain text handed up from a native command is the cause, shown beneath
 * the fixed heading so the user can fix the command or address.
 */
export function connectionErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  const cause = typeof error === "string" ? error.trim() : "";
  return cause === "" ? CONNECTION_FAILED : `${CONNECTION_FAILED}\n${cause}`;
}

export function connectionTypeOf(record: Pick<ProjectRecord, "connectionType">): ConnectionType {
  return record.connectionType ?? "zandor";
}

/** A new framework-project record, the same whoever makes it. */
export function newProjectRecord(name: string, folder: string, now = new Date()): ProjectRecord {
  return {
    name,
    path: folder,
    hasWidgets: false,
    widgetsPort: 3001,
    mcpServerPath: folder,
    connectionType: "zandor",
    lastConnected: now.toISOString(),
  };
}
