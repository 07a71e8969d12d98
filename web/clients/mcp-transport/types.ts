// Records of the page's MCP client.

export type TransportType = "stdio" | "http";

export interface JsonRpcError {
  code: number;
  message: string;
  data?: unknown;
}

/** What `mcp_send_message` and `mcp_http_send` answer: one JSON-RPC response. */
export interface JsonRpcAnswer {
  jsonrpc: "2.0";
  id: unknown;
  result?: unknown;
  error?: JsonRpcError;
}

export type ConnectConfig =
  | { type: "stdio"; command: string; args?: string[]; cwd?: string; env?: Record<string, string> }
  | { type: "http"; url: string; headers?: Record<string, string> };

/** One open native connection, by native connection id. */
export interface ManagedConnection {
  id: string;
  name: string;
  projectPath?: string;
  /** The project key the page filed the connection under. */
  projectKey?: string;
  connected: true;
  transportType: TransportType;
  /** HTTP only: the transport the native connect settled on ("streamable", "streamable-sse" or "sse"). */
  httpTransport?: string;
  url?: string;
  /** May carry credentials: kept in memory only. */
  headers?: Record<string, string>;
}

/** One project key's connection. */
export interface ProjectConnection {
  mcpConnectionId: string;
  widgetsPort: number | null;
  widgetsPid: number | null;
  projectPath: string;
  widgetsPath: string | null;
}

export interface HttpConnectResult {
  connectionId: string;
  transport: string;
  result: unknown;
}

export interface WidgetServerRecord {
  pid: number;
  port: number;
  project_path: string;
}

export interface ProjectValidation {
  is_valid?: boolean;
  has_widgets?: boolean;
  project_name?: string | null;
}

export interface HealthCheck {
  name: string;
  status: "up" | "degraded" | "down" | string;
  message?: string;
  details?: unknown;
  timestamp?: string;
}

export interface HealthReport {
  status?: string;
  checks: HealthCheck[];
  [key: string]: unknown;
}

export interface TaskOptions {
  projectPath?: string;
  jwtToken?: string;
  apiKey?: string;
  ttl?: number;
}

export interface ListOptions {
  mode?: "all" | "single" | string;
  /** The tab's project key: the list is that connection's, empty when it has none. */
  key?: string | null;
}
