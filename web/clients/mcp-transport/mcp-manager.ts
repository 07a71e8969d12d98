// Low-level MCP connections by native connection id, and the one road every
// JSON-RPC message takes: fresh id, traffic entries, an upper time limit.
import { loggableUrl, maskCredentials } from "./credentials";
import { listen as listenNative } from "@/native";
import { nativeInvoke, type NativeInvoke } from "./native";
import { ListResults } from "./shared-lists";
import { useTrafficLogStore, type NewTrafficEntry } from "./traffic-log";
import type { ConnectConfig, HttpConnectResult, JsonRpcAnswer, ManagedConnection } from "./types";

/**
 * The native side gives up on an exchange after 30 s (a large request may
 * first wait as long for the server to take it); the page waits longer. This
 * only guards against an answer that never comes back.
 */
export const DEFAULT_REQUEST_TIMEOUT_MS = 120_000;

export const SHELL_UNAVAILABLE = "The Quillory desktop shell is not available: MCP requests require the desktop app";
export const STDIO_SHELL_UNAVAILABLE =
  "The Quillory desktop shell is not available: STDIO connections require the desktop app";
export const HTTP_SHELL_UNAVAILABLE =
  "The Quillory desktop shell is not available: HTTP connections require the desktop app for CORS bypass";

/** The milliseconds since the epoch, "_", and the base-36 digits of a random fraction. */
export function newRequestId(): string {
  return `${Date.now()}_${Math.random().toString(36).slice(2)}`;
}

export const isNotification = (method: string) => method.startsWith("notifications/");

/** What the page says of itself in "initialize"; the native HTTP connect sends the same. */
export const CLIENT_IDENTITY = {
  protocolVersion: "2024-11-05",
  capabilities: { tools: {}, resources: {}, prompts: {} },
  clientInfo: { name: "Quillory", version: "1.0.0" },
};

/** The id the native HTTP connect gives its "initialize". */
const NATIVE_INITIALIZE_ID = 1;

const record = (entry: NewTrafficEntry) => useTrafficLogStore.getState().addEntry(entry);

function trafficBase(connection: ManagedConnection, requestId: string) {
  return {
    connectionId: connection.id,
    projectName: connection.name,
    ...(connection.projectPath !== undefined ? { projectPath: connection.projectPath } : {}),
    ...(connection.projectKey !== undefined ? { projectKey: connection.projectKey } : {}),
    transportType: connection.transportType,
    requestId,
  };
}

/** Emitted by the native side when a stdio server or a legacy SSE stream ends without a disconnect. */
export const CONNECTION_LOST_EVENT = "mcp-connection-lost";

/** Told of a native connection that ended by itself, with the cause. */
export type NativeLossListener = (connectionId: string, reason: string) => void;

type Listen = (event: string, handler: (payload: unknown) => void) => Promise<() => void>;

export interface McpManagerOptions {
  requestTimeoutMs?: number;
  native?: () => NativeInvoke | null;
  listen?: Listen;
}

export class McpManager {
  readonly connections = new Map<string, ManagedConnection>();
  private readonly requestTimeoutMs: number;
  private readonly native: () => NativeInvoke | null;
  private readonly listen: Listen;
  private readonly lossListeners = new Set<NativeLossListener>();
  private listening: Promise<unknown> | null = null;
  private readonly lists = new ListResults();

  constructor(options: McpManagerOptions = {}) {
    this.requestTimeoutMs = options.requestTimeoutMs ?? DEFAULT_REQUEST_TIMEOUT_MS;
    this.native = options.native ?? nativeInvoke;
    this.listen = options.listen ?? listenNative;
  }

  /** Subscribes to connections the native side saw end; answers the unsubscribe. */
  onNativeLoss(listener: NativeLossListener): () => void {
    this.lossListeners.add(listener);
    return () => this.lossListeners.delete(listener);
  }

  /** Listens for the native side's loss event once, from the first native connect on. */
  private watchNativeLosses(): Promise<unknown> {
    // Kept once made: one subscription serves every later connection.
    this.listening ??= this.listen(CONNECTION_LOST_EVENT, (payload) => {
      const { connectionId, error } = (payload ?? {}) as { connectionId?: unknown; error?: unknown };
      if (typeof connectionId !== "string" || !this.connections.has(connectionId)) return;
      const reason = typeof error === "string" ? error : "MCP server process exited";
      for (const listener of [...this.lossListeners]) listener(connectionId, reason);
    }).catch((error: unknown) => console.warn("[MCP] Cannot watch for ended servers:", error));
    return this.listening;
  }

  /** The native command function, or null outside the desktop app. */
  nativeInvoke(): NativeInvoke | null {
    return this.native();
  }

  /** Opens a native connection and answers its id; `projectKey` names it in the traffic log. */
  async connect(name: string, config: ConnectConfig, projectKey?: string): Promise<string> {
    const invoke = this.native();
    if (config.type === "stdio") {
      if (!invoke) throw new Error(STDIO_SHELL_UNAVAILABLE);
      // A server that ends before the subscription is in place is found by its next call.
      void this.watchNativeLosses();
      const id = await invoke<string>("mcp_connect_stdio", {
        name,
        command: config.command,
        args: config.args ?? [],
        cwd: config.cwd,
        env: config.env,
      });
      this.connections.set(id, {
        id,
        name,
        ...(config.cwd !== undefined ? { projectPath: config.cwd } : {}),
        ...(projectKey !== undefined ? { projectKey } : {}),
        connected: true,
        transportType: "stdio",
      });
      console.log(`[MCP] Connected via STDIO: ${name} (${id})`);
      return id;
    }
    if (!invoke) throw new Error(HTTP_SHELL_UNAVAILABLE);
    void this.watchNativeLosses();
    console.log(`[MCP] Connecting via HTTP: ${name} -> ${loggableUrl(config.url)}`);
    const sentAt = new Date().toISOString();
    const started = performance.now();
    const answer = await invoke<HttpConnectResult>("mcp_connect_http", {
      url: config.url,
      headers: config.headers ?? null,
    });
    console.log(`[MCP] HTTP connected: ${name} (${answer.connectionId}) transport=${answer.transport}`);
    const connection: ManagedConnection = {
      id: answer.connectionId,
      name,
      ...(projectKey !== undefined ? { projectKey } : {}),
      connected: true,
      transportType: "http",
      ...(typeof answer.transport === "string" ? { httpTransport: answer.transport } : {}),
      url: config.url,
      headers: config.headers ?? {},
    };
    this.connections.set(answer.connectionId, connection);
    this.recordNativeHandshake(connection, sentAt, started, answer.result);
    return answer.connectionId;
  }

  /**
   * The native HTTP connect makes the handshake itself; its exchange goes to
   * the traffic log the way a stdio tab's page-sent "initialize" does.
   */
  private recordNativeHandshake(connection: ManagedConnection, sentAt: string, started: number, reply: unknown): void {
    const answer = (typeof reply === "object" && reply !== null ? reply : {}) as Partial<JsonRpcAnswer>;
    const id = typeof answer.id === "string" || typeof answer.id === "number" ? answer.id : NATIVE_INITIALIZE_ID;
    const base = trafficBase(connection, String(id));
    record({ ...base, timestamp: sentAt, direction: "request", method: "initialize", params: CLIENT_IDENTITY });
    record({
      ...base,
      timestamp: new Date().toISOString(),
      direction: "response",
      method: "initialize",
      result: answer.result,
      error: answer.error,
      durationMs: Math.round(performance.now() - started),
    });
  }

  /** One JSON-RPC exchange; a rejected native command propagates unchanged. */
  async sendRequest(connectionId: string, method: string, params?: unknown): Promise<JsonRpcAnswer> {
    const connection = this.connections.get(connectionId);
    if (!connection) throw new Error(`Connection not found: ${connectionId}`);
    const invoke = this.native();
    if (!invoke) throw new Error(SHELL_UNAVAILABLE);

    const notification = isNotification(method);
    const timestamp = new Date().toISOString();
    const requestId = newRequestId();
    const started = performance.now();
    const base = trafficBase(connection, requestId);
    if (!notification) {
      record({ ...base, timestamp, direction: "request", method, params: maskCredentials(params) });
    }

    let call: Promise<JsonRpcAnswer>;
    if (connection.transportType === "http") {
      console.log(`[MCP HTTP] ${method} -> ${connection.url ? loggableUrl(connection.url) : connectionId}`);
      call = invoke<JsonRpcAnswer>("mcp_http_send", {
        connectionId,
        method,
        params: params ?? null,
        id: notification ? null : requestId,
      });
    } else {
      // The native side writes a "notifications/" method without its id and answers null at once.
      call = invoke<JsonRpcAnswer>("mcp_send_message", { connectionId, method, params: params ?? null, id: requestId });
    }
    const answer = await this.withinLimit(call, method);
    if (answer && answer.result !== undefined) answer.result = this.lists.share(connectionId, method, answer.result, params);

    if (!notification) {
      record({
        ...base,
        timestamp: new Date().toISOString(),
        direction: "response",
        method,
        result: answer?.result,
        error: answer?.error,
        durationMs: Math.round(performance.now() - started),
      });
    }
    return answer;
  }

  /** Closes the native connection; the entry is forgotten whatever the native side answers. */
  async disconnect(connectionId: string): Promise<void> {
    const connection = this.connections.get(connectionId);
    const invoke = this.native();
    const http = connection?.transportType === "http";
    try {
      if (invoke) await invoke(http ? "mcp_http_disconnect" : "mcp_disconnect", { connectionId });
    } catch (error) {
      console.warn(http ? "[MCP] Error disconnecting HTTP:" : "[MCP] Error disconnecting STDIO:", error);
    } finally {
      this.connections.delete(connectionId);
      this.lists.forget(connectionId);
    }
  }

  private withinLimit<T>(call: Promise<T>, method: string): Promise<T> {
    const limit = this.requestTimeoutMs;
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`No answer from the desktop app to '${method}' within ${Math.round(limit / 1000)} s`)),
        limit,
      );
      call.then(
        (value) => {
          clearTimeout(timer);
          resolve(value);
        },
        (reason: unknown) => {
          clearTimeout(timer);
          reject(reason);
        },
      );
    });
  }
}
