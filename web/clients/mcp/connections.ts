// The page's MCP connections: one per project key, the framework project's
// widget server and watcher around it, and the requests every call goes through.
import { isDesktopApp } from "@/native";
import { startFileWatcher, stopFileWatcher } from "@/clients/hot-reload/client";
import { loggableUrl } from "@/clients/mcp-transport/credentials";
import { CLIENT_IDENTITY, McpManager, type McpManagerOptions } from "@/clients/mcp-transport/mcp-manager";
import { messageOf, type NativeInvoke } from "@/clients/mcp-transport/native";
import { isServerGone } from "@/clients/mcp-transport/server-gone";
import type {
  JsonRpcAnswer,
  ProjectConnection,
  ProjectValidation,
  WidgetServerRecord,
} from "@/clients/mcp-transport/types";

export const WIDGETS_PORT_KEY = "zandor_widgets_port";
export const PROJECT_SWITCHED_EVENT = "project-switched";
export const DEFAULT_WIDGETS_PORT = 3001;
export const HANDSHAKE_ATTEMPTS = 5;

export { CLIENT_IDENTITY };

export const PROJECT_NEEDS_DESKTOP =
  "MCP connections require the desktop app. Please run Quillory as a desktop application.";
export const STDIO_NEEDS_DESKTOP = "STDIO connections require the desktop app.";
export const NATIVE_INVOKE_UNAVAILABLE =
  "The Quillory desktop shell's native invoke is not available: cannot connect the project";
export const NOT_CONNECTED = "Not connected to MCP server";

const WAIT_AFTER_WIDGET_SERVER_MS = 3000;
const WAIT_AFTER_CONNECT_MS = 2000;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A handshake under way; told when its server's process ends meanwhile. */
interface Handshake {
  ended: boolean;
  wake: () => void;
}

/** The wait is cut short when the server ends: there is nothing left to wait for. */
function pause(ms: number, handshake: Handshake): Promise<void> {
  if (handshake.ended) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const timer = setTimeout(done, ms);
    handshake.wake = done;
    function done() {
      clearTimeout(timer);
      handshake.wake = () => {};
      resolve();
    }
  });
}

/** "after 1 attempt", "after 5 attempts": the count the handshake really made. */
const afterAttempts = (count: number) => `after ${count} ${count === 1 ? "attempt" : "attempts"}`;

/**
 * A handshake's attempts: the first after the wait that lets the server start,
 * the others 1, 2, 3 and 4 s apart, until one succeeds. Once the server's
 * process has ended no further attempt is made: each would fail the same way.
 * Answers null on success, else the attempts made and the last failure.
 */
async function attemptHandshake(
  handshake: Handshake,
  attempt: (attempt: number) => Promise<void>,
  onFailure: (attempt: number, error: unknown) => void = () => {},
): Promise<{ attempts: number; error: unknown } | null> {
  await pause(WAIT_AFTER_CONNECT_MS, handshake);
  for (let n = 1; ; n++) {
    try {
      await attempt(n);
      return null;
    } catch (error) {
      onFailure(n, error);
      const worthRetrying = !handshake.ended && !isServerGone(reasonText(error), "stdio");
      if (!worthRetrying || n === HANDSHAKE_ATTEMPTS) return { attempts: n, error };
      await pause(1000 * n, handshake);
    }
  }
}

function storeWidgetsPort(port: number | null): void {
  try {
    if (port === null) localStorage.removeItem(WIDGETS_PORT_KEY);
    else localStorage.setItem(WIDGETS_PORT_KEY, String(port));
  } catch {
    // Storage may be unavailable (private mode); the widget host then uses its default.
  }
}

const dispatchProjectSwitched = () => window.dispatchEvent(new CustomEvent(PROJECT_SWITCHED_EVENT));

/** The key's last "/"-separated part, "Unknown" when that is empty. */
export function projectNameOf(key: string): string {
  return key.slice(key.lastIndexOf("/") + 1) || "Unknown";
}

const reasonText = (reason: unknown) => (reason === undefined ? "" : messageOf(reason));

/** Told when a project's server turned out to be gone during an exchange. */
export type ConnectionLostListener = (key: string, reason: string) => void;

/** JSON-RPC's code for a method the server does not offer. */
export const METHOD_NOT_FOUND = -32601;

/** JSON-RPC's code for a request the server refuses as it stands (for a task: an id it does not have). */
export const INVALID_PARAMS = -32602;

/** The server's own error answer, as against a server that could not be reached: its message, and its code. */
export class ServerErrorAnswer extends Error {
  constructor(
    message: string,
    readonly code: number | undefined,
  ) {
    super(message);
    this.name = "ServerErrorAnswer";
  }
}

/** The result of an answer; an error answer throws its message. */
export function resultOf(answer: JsonRpcAnswer): unknown {
  if (answer?.error) throw new ServerErrorAnswer(answer.error.message, answer.error.code);
  return answer?.result;
}

/** The connections and the requests every group of calls goes through. */
export class ProjectConnections {
  readonly mcpManager: McpManager;
  /** Project key to connection, in insertion order. */
  readonly connections = new Map<string, ProjectConnection>();
  activeProjectPath: string | null = null;
  private readonly lostListeners = new Set<ConnectionLostListener>();
  /** Connections already being closed as lost: calls failing together close them once. */
  private readonly lost = new WeakSet<ProjectConnection>();
  /** Native connections whose handshake is still running. */
  private readonly handshaking = new Map<string, Handshake>();

  constructor(options: McpManagerOptions = {}) {
    this.mcpManager = new McpManager(options);
    // The native side tells of a stdio server that ended on its own, without waiting for a call.
    this.mcpManager.onNativeLoss((mcpConnectionId, reason) => {
      // A handshake under way reports the exit as its own failure, at once.
      const handshake = this.handshaking.get(mcpConnectionId);
      if (handshake) {
        handshake.ended = true;
        handshake.wake();
        return;
      }
      for (const connection of this.connections.values()) {
        if (connection.mcpConnectionId === mcpConnectionId) void this.connectionLost(connection, reason);
      }
    });
  }

  private native(): NativeInvoke | null {
    return this.mcpManager.nativeInvoke();
  }

  get currentConnectionId(): string | null {
    if (this.activeProjectPath === null) return null;
    return this.connections.get(this.activeProjectPath)?.mcpConnectionId ?? null;
  }

  get projectPath(): string | null {
    return this.activeProjectPath;
  }

  isConnected(): boolean {
    return this.currentConnectionId !== null;
  }

  isConnectedTo(key: string): boolean {
    return this.connections.has(key);
  }

  /** How the key's server is reached now: "stdio", "http", or "sse" for the legacy event stream; null without a connection. */
  transportOf(key: string): "stdio" | "http" | "sse" | null {
    const connection = this.connections.get(key);
    const managed = connection ? this.mcpManager.connections.get(connection.mcpConnectionId) : undefined;
    if (!managed) return null;
    if (managed.transportType === "stdio") return "stdio";
    return managed.httpTransport === "sse" ? "sse" : "http";
  }

  getWidgetsPort(key?: string): number | null {
    const which = key ?? this.activeProjectPath;
    return which === null ? null : (this.connections.get(which)?.widgetsPort ?? null);
  }

  // ---- connections -------------------------------------------------------

  async checkForWidgets(folder: string): Promise<string | null> {
    try {
      const invoke = this.native();
      if (!invoke) throw new Error(NATIVE_INVOKE_UNAVAILABLE);
      const validation = await invoke<ProjectValidation>("validate_project", { path: folder });
      console.log("[Lumbra] Project validation:", validation);
      return validation?.has_widgets === true ? `${folder}/src/widgets` : null;
    } catch (error) {
      console.warn("[Lumbra] Failed to validate project:", error);
      return null;
    }
  }

  async connectToProject(
    folder: string,
    command = "npx",
    args: string[] = ["tsx", "src/index.ts"],
    options: { widgetsPort?: number; name?: string } = {},
  ): Promise<void> {
    if (!isDesktopApp()) throw new Error(PROJECT_NEEDS_DESKTOP);
    if (this.reuse(folder)) return;
    const invoke = this.native();
    if (!invoke) throw new Error(NATIVE_INVOKE_UNAVAILABLE);

    let env: Record<string, string> = {};
    try {
      const loaded = await invoke<Record<string, string>>("load_project_env", { projectPath: folder });
      if (loaded && typeof loaded === "object" && !Array.isArray(loaded)) env = { ...loaded };
    } catch {
      // A project without a readable .env simply starts with no extra variables.
    }

    const widgetsPath = await this.checkForWidgets(folder);
    let widgetsPort: number | null = null;
    let widgetsPid: number | null = null;
    if (widgetsPath) {
      console.log(`[Lumbra] Found widgets at ${widgetsPath}, starting dev server...`);
      try {
        const server = await invoke<WidgetServerRecord>("widgets_start_server", {
          projectPath: folder,
          widgetsPath,
          preferredPort: options.widgetsPort ?? DEFAULT_WIDGETS_PORT,
        });
        widgetsPort = server.port;
        widgetsPid = server.pid;
        console.log(`[Lumbra] Widget dev server started on port ${widgetsPort} (PID: ${widgetsPid})`);
        storeWidgetsPort(widgetsPort);
        env.WIDGETS_DEV_MODE = "true";
        env.WIDGETS_DEV_PORT = String(widgetsPort);
        await wait(WAIT_AFTER_WIDGET_SERVER_MS);
      } catch (error) {
        console.warn("[Lumbra] Failed to start widget dev server:", error);
      }
    }

    // The project's own name, so its traffic reads as the project and not as a generic "project".
    const name = options.name || projectNameOf(folder);
    const mcpConnectionId = await this.mcpManager.connect(name, { type: "stdio", command, args, cwd: folder, env }, folder);
    this.connections.set(folder, { mcpConnectionId, widgetsPort, widgetsPid, projectPath: folder, widgetsPath });
    this.activeProjectPath = folder;
    await this.handshake(mcpConnectionId, (handshake) => this.initializeProject(folder, mcpConnectionId, handshake));
  }

  /** Runs a connection's handshake, which hears of its server's end while it lasts. */
  private async handshake(mcpConnectionId: string, run: (handshake: Handshake) => Promise<void>): Promise<void> {
    const handshake: Handshake = { ended: false, wake: () => {} };
    this.handshaking.set(mcpConnectionId, handshake);
    try {
      await run(handshake);
    } finally {
      this.handshaking.delete(mcpConnectionId);
    }
  }

  private async initializeProject(folder: string, mcpConnectionId: string, handshake: Handshake): Promise<void> {
    const failed = await attemptHandshake(
      handshake,
      async (attempt) => {
        console.log(`[MCP] Sending initialize (attempt ${attempt}/${HANDSHAKE_ATTEMPTS})...`);
        const result = resultOf(await this.mcpManager.sendRequest(mcpConnectionId, "initialize", CLIENT_IDENTITY));
        console.log("[MCP] Initialize successful:", result);
        await this.mcpManager.sendRequest(mcpConnectionId, "notifications/initialized", {});
        console.log("[MCP] Sent initialized notification");
        if (await startFileWatcher(folder)) console.log("[Lumbra] File watcher started for hot reload");
        else console.warn("[Lumbra] Failed to start file watcher:", folder);
        console.log("[Lumbra] Dispatching project-switched event");
        dispatchProjectSwitched();
      },
      (attempt, error) => console.warn(`[MCP] Initialize attempt ${attempt} failed:`, reasonText(error)),
    );
    if (!failed) return;
    await this.teardown(folder, mcpConnectionId);
    throw new Error(
      `Failed to initialize MCP connection ${afterAttempts(failed.attempts)}: ${reasonText(failed.error) || "Unknown error"}`,
    );
  }

  async connectToStdioServer(
    name: string,
    command: string,
    args: string[] = [],
    env?: Record<string, string>,
    key?: string,
  ): Promise<void> {
    if (!isDesktopApp()) throw new Error(STDIO_NEEDS_DESKTOP);
    const projectKey = key || `stdio://${name}`;
    if (this.reuse(projectKey)) return;
    const mcpConnectionId = await this.mcpManager.connect(name, { type: "stdio", command, args, env: env ?? {} }, projectKey);
    this.adoptServer(projectKey, mcpConnectionId);
    await this.handshake(mcpConnectionId, (handshake) =>
      this.initializeStdioServer(name, projectKey, mcpConnectionId, handshake),
    );
  }

  private async initializeStdioServer(
    name: string,
    projectKey: string,
    mcpConnectionId: string,
    handshake: Handshake,
  ): Promise<void> {
    const failed = await attemptHandshake(handshake, async (attempt) => {
      console.log(`[MCP] STDIO server init (attempt ${attempt}/${HANDSHAKE_ATTEMPTS})...`);
      resultOf(await this.mcpManager.sendRequest(mcpConnectionId, "initialize", CLIENT_IDENTITY));
      await this.mcpManager.sendRequest(mcpConnectionId, "notifications/initialized", {});
      console.log("[MCP] STDIO server connected:", name);
      dispatchProjectSwitched();
    });
    if (!failed) return;
    await this.teardown(projectKey, mcpConnectionId);
    throw new Error(
      `Failed to connect to STDIO server ${afterAttempts(failed.attempts)}: ${reasonText(failed.error) || "Unknown error"}`,
    );
  }

  async connectToHttpServer(name: string, url: string, headers?: Record<string, string>, key?: string): Promise<void> {
    const projectKey = key || `http://${name}`;
    if (this.reuse(projectKey)) return;
    const mcpConnectionId = await this.mcpManager.connect(name, { type: "http", url, headers: headers ?? {} }, projectKey);
    this.adoptServer(projectKey, mcpConnectionId);
    const shown = this.mcpManager.connections.get(mcpConnectionId)?.url;
    console.log(`[MCP] HTTP server connected: ${name} -> ${shown ? loggableUrl(shown) : ""}`);
    dispatchProjectSwitched();
  }

  /** A key already connected becomes the active one again instead of a second connection. */
  private reuse(key: string): boolean {
    if (!this.connections.has(key)) return false;
    console.log(`[Lumbra] Already connected to ${key}`);
    this.activeProjectPath = key;
    return true;
  }

  /** A server started by command or address, with no widgets dev server beside it, made the active one. */
  private adoptServer(key: string, mcpConnectionId: string): void {
    this.connections.set(key, { mcpConnectionId, widgetsPort: null, widgetsPid: null, projectPath: key, widgetsPath: null });
    this.activeProjectPath = key;
  }

  async disconnectProject(key: string): Promise<void> {
    const connection = this.connections.get(key);
    if (!connection) return;
    await stopFileWatcher(key);
    console.log(`[Lumbra] Stopped file watcher for ${key}`);
    await this.mcpManager.disconnect(connection.mcpConnectionId);
    if (connection.widgetsPath) {
      try {
        const invoke = this.native();
        if (!invoke) throw new Error(NATIVE_INVOKE_UNAVAILABLE);
        await invoke("widgets_stop_server", { projectPath: key });
        console.log(`[Lumbra] Stopped widget server for ${key}`);
      } catch (error) {
        console.warn("[Lumbra] Failed to stop widget server:", error);
      }
    }
    // Another connect may have filed a newer connection under this key meanwhile.
    if (this.connections.get(key) === connection) this.connections.delete(key);
    if (this.activeProjectPath === key && !this.connections.has(key)) {
      const next = this.connections.keys().next();
      this.activeProjectPath = next.done ? null : next.value;
      if (this.activeProjectPath === null) storeWidgetsPort(null);
    }
    console.log(`[Lumbra] Disconnected from ${key}`);
  }

  setActiveProject(key: string): void {
    const connection = this.connections.get(key);
    if (!connection) return;
    this.activeProjectPath = key;
    if (connection.widgetsPort !== null) {
      storeWidgetsPort(connection.widgetsPort);
      console.log(`[Lumbra] Switched to project: ${key} (widgets port: ${connection.widgetsPort})`);
    } else {
      storeWidgetsPort(null);
      console.log(`[Lumbra] Switched to project: ${key} (no widgets)`);
    }
  }

  /**
   * Undoes a connect whose handshake never succeeded. When an overlapping
   * connect has filed another connection under the key meanwhile, only this
   * connect's own native connection is closed.
   */
  private async teardown(key: string, mcpConnectionId: string): Promise<void> {
    if (this.connections.get(key)?.mcpConnectionId === mcpConnectionId) await this.disconnectProject(key);
    else if (this.mcpManager.connections.has(mcpConnectionId)) await this.mcpManager.disconnect(mcpConnectionId);
  }

  // ---- requests ----------------------------------------------------------
  // The groups of calls (calls.ts, tasks-health.ts) pick connections and send through these.

  /**
   * The live connection a call goes to: the named tab's (its project key),
   * else the active one. A tab whose connection is gone has none, whichever
   * tab is active: its calls must never reach another tab's server.
   */
  find(key?: string | null): ProjectConnection | undefined {
    const which = key === undefined ? this.activeProjectPath : key;
    return which === null ? undefined : this.connections.get(which);
  }

  connectionFor(key?: string | null): ProjectConnection {
    const connection = this.find(key);
    if (!connection) throw new Error(NOT_CONNECTED);
    return connection;
  }

  byKey(key: string): ProjectConnection {
    const connection = this.connections.get(key);
    if (!connection) throw new Error(`Not connected to project: ${key}`);
    return connection;
  }

  byKeyOrActive(key?: string): ProjectConnection {
    return key ? this.byKey(key) : this.connectionFor();
  }

  /** Subscribes to lost connections; answers the unsubscribe. */
  onConnectionLost(listener: ConnectionLostListener): () => void {
    this.lostListeners.add(listener);
    return () => this.lostListeners.delete(listener);
  }

  /**
   * Asked when a request is refused for want of scopes; answers true once the
   * project has been signed in again with them (the sign-in owns this).
   */
  stepUp: ((key: string, error: unknown) => Promise<boolean>) | null = null;

  async send(connection: ProjectConnection, method: string, params: unknown, retried = false): Promise<JsonRpcAnswer> {
    try {
      return await this.mcpManager.sendRequest(connection.mcpConnectionId, method, params);
    } catch (error) {
      const reason = messageOf(error);
      const transport = this.mcpManager.connections.get(connection.mcpConnectionId)?.transportType;
      if (isServerGone(reason, transport)) await this.connectionLost(connection, reason);
      // Once per request: a second refusal is the answer.
      if (!retried && this.stepUp && (await this.stepUp(connection.projectPath, error))) {
        const renewed = this.connections.get(connection.projectPath);
        if (renewed) return this.send(renewed, method, params, true);
      }
      throw error;
    }
  }

  /**
   * A server whose process has exited keeps no connection: its key is closed
   * like a disconnect, so a reconnect starts it afresh, and the listeners
   * mark its tab. A key that already holds a newer connection is left alone.
   */
  private async connectionLost(connection: ProjectConnection, reason: string): Promise<void> {
    const key = connection.projectPath;
    if (this.connections.get(key) !== connection || this.lost.has(connection)) return;
    this.lost.add(connection);
    console.warn(`[Lumbra] Connection to ${key} lost:`, reason);
    await this.disconnectProject(key);
    for (const listener of [...this.lostListeners]) {
      try {
        listener(key, reason);
      } catch (error) {
        console.error("[Lumbra] Connection-lost listener failed:", error);
      }
    }
  }

  async call(connection: ProjectConnection, method: string, params: unknown): Promise<unknown> {
    return resultOf(await this.send(connection, method, params));
  }


  async callOn(pick: () => ProjectConnection, method: string, params: unknown): Promise<unknown> {
    return this.call(pick(), method, params);
  }
}
