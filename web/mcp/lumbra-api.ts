// The page's MCP client: one connection per project key, the framework
// project's widget server and watcher around it, and the MCP calls.
import * as cloud from "@/cloud/client";
import type { CloudOrganization, DeployableProject, DeploymentStatusRecord, PresignAnswer, PresignRequest } from "@/cloud/types";
import { isDesktopApp } from "@/native";
import { cloudSession } from "@/stores/lumbra-store";
import { startFileWatcher, stopFileWatcher } from "@/hot-reload/client";
import { loggableUrl, withCredentials } from "./credentials";
import { CLIENT_IDENTITY, McpManager, type McpManagerOptions } from "./mcp-manager";
import { messageOf, type NativeInvoke } from "./native";
import { withFailures, type ListFailure } from "./list-failures";
import { isServerGone } from "./server-gone";
import { discoverAuth, registerClient, type DocumentKind } from "@/auth/requests";
import type {
  HealthReport,
  JsonRpcAnswer,
  ListOptions,
  ProjectConnection,
  ProjectValidation,
  TaskOptions,
  WidgetServerRecord,
} from "./types";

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

type Item = Record<string, unknown>;

/** Told when a project's server turned out to be gone during an exchange. */
export type ConnectionLostListener = (key: string, reason: string) => void;

function listOf(result: unknown, member: string): Item[] {
  const value = (result as Record<string, unknown> | null | undefined)?.[member];
  return Array.isArray(value) ? (value as Item[]) : [];
}

/** The member each list answer holds its items under, and what they are called. */
const LIST_MEMBERS = {
  "tools/list": ["tools", "tools"],
  "resources/list": ["resources", "resources"],
  "resources/templates/list": ["resourceTemplates", "resource templates"],
  "prompts/list": ["prompts", "prompts"],
} as const;

export type ListMethod = keyof typeof LIST_MEMBERS;

const isListMethod = (method: string): method is ListMethod => Object.hasOwn(LIST_MEMBERS, method);

/** Shown where the list would be when a server's list answer holds none. */
export function missingListText(method: ListMethod): string {
  return `The server's ${method} answer has no list of ${LIST_MEMBERS[method][1]}`;
}

/**
 * A list answer's items. An answer without a list under its member (none, or
 * something else) is the server's fault to show, not an empty list.
 */
function itemsOf(result: unknown, method: ListMethod): Item[] {
  const value = typeof result === "object" && result !== null ? (result as Item)[LIST_MEMBERS[method][0]] : undefined;
  if (!Array.isArray(value)) throw new Error(missingListText(method));
  return value as Item[];
}

/**
 * A server's resource templates as listed items: the `uriTemplate` is the URI
 * whose placeholders the resources screen fills. One the server also put in
 * its resource list is listed once.
 */
function templateItems(result: unknown, listed: Item[]): Item[] {
  const uris = new Set(listed.map((item) => item.uri));
  return itemsOf(result, "resources/templates/list")
    .filter((template) => typeof template?.uriTemplate === "string" && !uris.has(template.uriTemplate))
    .map((template) => ({ ...template, uri: template.uriTemplate }));
}

/** JSON-RPC's code for a method the server does not offer. */
const METHOD_NOT_FOUND = -32601;

/** The result of an answer; an error answer throws its message. */
function resultOf(answer: JsonRpcAnswer): unknown {
  if (answer?.error) throw new Error(answer.error.message);
  return answer?.result;
}

export class LumbraApi {
  readonly mcpManager: McpManager;
  /** Project key to connection, in insertion order. */
  readonly connections = new Map<string, ProjectConnection>();
  activeProjectPath: string | null = null;
  private readonly lostListeners = new Set<ConnectionLostListener>();
  /** Connections already being closed as lost: calls failing together close them once. */
  private readonly lost = new WeakSet<ProjectConnection>();
  /** Native connections whose handshake is still running. */
  private readonly handshaking = new Set<string>();

  constructor(options: McpManagerOptions = {}) {
    this.mcpManager = new McpManager(options);
    // The native side tells of a stdio server that ended on its own, without waiting for a call.
    this.mcpManager.onNativeLoss((mcpConnectionId, reason) => {
      // A handshake under way meets the exit itself and reports it as its failure.
      if (this.handshaking.has(mcpConnectionId)) return;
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
    options: { widgetsPort?: number } = {},
  ): Promise<void> {
    if (!isDesktopApp()) throw new Error(PROJECT_NEEDS_DESKTOP);
    if (this.connections.has(folder)) {
      console.log(`[Lumbra] Already connected to ${folder}`);
      this.activeProjectPath = folder;
      return;
    }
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

    const mcpConnectionId = await this.mcpManager.connect("project", { type: "stdio", command, args, cwd: folder, env }, folder);
    this.connections.set(folder, { mcpConnectionId, widgetsPort, widgetsPid, projectPath: folder, widgetsPath });
    this.activeProjectPath = folder;
    this.handshaking.add(mcpConnectionId);
    try {
      await this.initializeProject(folder, mcpConnectionId);
    } finally {
      this.handshaking.delete(mcpConnectionId);
    }
  }

  private async initializeProject(folder: string, mcpConnectionId: string): Promise<void> {
    await wait(WAIT_AFTER_CONNECT_MS);

    let lastError: unknown;
    for (let attempt = 1; attempt <= HANDSHAKE_ATTEMPTS; attempt++) {
      try {
        console.log(`[MCP] Sending initialize (attempt ${attempt}/${HANDSHAKE_ATTEMPTS})...`);
        const result = resultOf(await this.mcpManager.sendRequest(mcpConnectionId, "initialize", CLIENT_IDENTITY));
        console.log("[MCP] Initialize successful:", result);
        await this.mcpManager.sendRequest(mcpConnectionId, "notifications/initialized", {});
        console.log("[MCP] Sent initialized notification");
        if (await startFileWatcher(folder)) console.log("[Lumbra] File watcher started for hot reload");
        else console.warn("[Lumbra] Failed to start file watcher:", folder);
        console.log("[Lumbra] Dispatching project-switched event");
        dispatchProjectSwitched();
        return;
      } catch (error) {
        lastError = error;
        console.warn(`[MCP] Initialize attempt ${attempt} failed:`, reasonText(error));
        if (attempt < HANDSHAKE_ATTEMPTS) await wait(1000 * attempt);
      }
    }
    await this.teardown(folder, mcpConnectionId);
    throw new Error(
      `Failed to initialize MCP connection after ${HANDSHAKE_ATTEMPTS} attempts: ${reasonText(lastError) || "Unknown error"}`,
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
    if (this.connections.has(projectKey)) {
      console.log(`[Lumbra] Already connected to ${projectKey}`);
      this.activeProjectPath = projectKey;
      return;
    }
    const mcpConnectionId = await this.mcpManager.connect(name, { type: "stdio", command, args, env: env ?? {} }, projectKey);
    this.connections.set(projectKey, {
      mcpConnectionId,
      widgetsPort: null,
      widgetsPid: null,
      projectPath: projectKey,
      widgetsPath: null,
    });
    this.activeProjectPath = projectKey;
    this.handshaking.add(mcpConnectionId);
    try {
      await this.initializeStdioServer(name, projectKey, mcpConnectionId);
    } finally {
      this.handshaking.delete(mcpConnectionId);
    }
  }

  private async initializeStdioServer(name: string, projectKey: string, mcpConnectionId: string): Promise<void> {
    await wait(WAIT_AFTER_CONNECT_MS);

    let lastError: unknown;
    for (let attempt = 1; attempt <= HANDSHAKE_ATTEMPTS; attempt++) {
      try {
        console.log(`[MCP] STDIO server init (attempt ${attempt}/${HANDSHAKE_ATTEMPTS})...`);
        resultOf(await this.mcpManager.sendRequest(mcpConnectionId, "initialize", CLIENT_IDENTITY));
        await this.mcpManager.sendRequest(mcpConnectionId, "notifications/initialized", {});
        console.log("[MCP] STDIO server connected:", name);
        dispatchProjectSwitched();
        return;
      } catch (error) {
        lastError = error;
        if (attempt < HANDSHAKE_ATTEMPTS) await wait(1000 * attempt);
      }
    }
    await this.teardown(projectKey, mcpConnectionId);
    throw new Error(
      `Failed to connect to STDIO server after ${HANDSHAKE_ATTEMPTS} attempts: ${reasonText(lastError) || "Unknown error"}`,
    );
  }

  async connectToHttpServer(name: string, url: string, headers?: Record<string, string>, key?: string): Promise<void> {
    const projectKey = key || `http://${name}`;
    if (this.connections.has(projectKey)) {
      console.log(`[Lumbra] Already connected to ${projectKey}`);
      this.activeProjectPath = projectKey;
      return;
    }
    const mcpConnectionId = await this.mcpManager.connect(name, { type: "http", url, headers: headers ?? {} }, projectKey);
    this.connections.set(projectKey, {
      mcpConnectionId,
      widgetsPort: null,
      widgetsPid: null,
      projectPath: projectKey,
      widgetsPath: null,
    });
    this.activeProjectPath = projectKey;
    const shown = this.mcpManager.connections.get(mcpConnectionId)?.url;
    console.log(`[MCP] HTTP server connected: ${name} -> ${shown ? loggableUrl(shown) : ""}`);
    dispatchProjectSwitched();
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

  /**
   * The live connection a call goes to: the named tab's (its project key),
   * else the active one. A tab whose connection is gone has none, whichever
   * tab is active: its calls must never reach another tab's server.
   */
  private find(key?: string | null): ProjectConnection | undefined {
    const which = key === undefined ? this.activeProjectPath : key;
    return which === null ? undefined : this.connections.get(which);
  }

  private connectionFor(key?: string | null): ProjectConnection {
    const connection = this.find(key);
    if (!connection) throw new Error(NOT_CONNECTED);
    return connection;
  }

  private byKey(key: string): ProjectConnection {
    const connection = this.connections.get(key);
    if (!connection) throw new Error(`Not connected to project: ${key}`);
    return connection;
  }

  private byKeyOrActive(key?: string): ProjectConnection {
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

  private async send(connection: ProjectConnection, method: string, params: unknown, retried = false): Promise<JsonRpcAnswer> {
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

  private async call(connection: ProjectConnection, method: string, params: unknown): Promise<unknown> {
    return resultOf(await this.send(connection, method, params));
  }

  /**
   * A list request's result. A server without that capability answers "Method
   * not found": it simply has none of them, which is no failure to show.
   */
  private async list(method: ListMethod, connection: ProjectConnection): Promise<unknown> {
    const answer = await this.send(connection, method, {});
    if (answer?.error?.code === METHOD_NOT_FOUND) return { [LIST_MEMBERS[method][0]]: [] };
    return resultOf(answer);
  }

  // The calls below take the tab's project key last: a screen names its tab,
  // so a call never goes to whichever connection happens to be active.

  async listTools(key?: string | null): Promise<unknown> {
    const connection = this.find(key);
    if (!connection) return { tools: [], error: "Not connected" };
    return this.list("tools/list", connection);
  }

  async getTools(options: ListOptions = {}): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
    if (options.mode === "all") return this.getToolsFromAllProjects();
    return { tools: itemsOf(await this.listTools(options.key), "tools/list") };
  }

  async getResources(options: ListOptions = {}): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
    if (options.mode === "all") return this.getResourcesFromAllProjects();
    const connection = this.find(options.key);
    if (!connection) return { resources: [] };
    const resources = itemsOf(await this.list("resources/list", connection), "resources/list");
    const templates = templateItems(await this.list("resources/templates/list", connection), resources);
    return { resources: [...resources, ...templates] };
  }

  async getPrompts(options: ListOptions = {}): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
    if (options.mode === "all") return this.getPromptsFromAllProjects();
    const connection = this.find(options.key);
    if (!connection) return { prompts: [] };
    return { prompts: itemsOf(await this.list("prompts/list", connection), "prompts/list") };
  }

  getResource(uri: string, key?: string | null): Promise<unknown> {
    return this.callOn(() => this.connectionFor(key), "resources/read", { uri });
  }

  executePrompt(name: string, args?: Record<string, unknown>, key?: string | null): Promise<unknown> {
    return this.callOn(() => this.connectionFor(key), "prompts/get", { name, arguments: args });
  }

  callTool(
    name: string,
    args?: Record<string, unknown>,
    jwtToken?: string,
    apiKey?: string,
    key?: string | null,
  ): Promise<unknown> {
    return this.callOn(() => this.connectionFor(key), "tools/call", {
      name,
      arguments: withCredentials(args, jwtToken, apiKey),
    });
  }

  /** The answer's result; an error answer yields nothing. */
  async ping(key?: string | null): Promise<unknown> {
    const answer = await this.send(this.connectionFor(key), "ping", {});
    return answer?.result;
  }

  callToolOnProject(
    key: string,
    name: string,
    args?: Record<string, unknown>,
    jwtToken?: string,
    apiKey?: string,
  ): Promise<unknown> {
    return this.callOn(() => this.byKey(key), "tools/call", { name, arguments: withCredentials(args, jwtToken, apiKey) });
  }

  executePromptOnProject(key: string, name: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.callOn(() => this.byKey(key), "prompts/get", { name, arguments: args });
  }

  getResourceFromProject(key: string, uri: string): Promise<unknown> {
    return this.callOn(() => this.byKey(key), "resources/read", { uri });
  }

  private async callOn(pick: () => ProjectConnection, method: string, params: unknown): Promise<unknown> {
    return this.call(pick(), method, params);
  }

  // ---- all projects ------------------------------------------------------

  /**
   * Visits every connection in turn; one without a result adds nothing, and a
   * failing one is skipped and named among the failures.
   */
  private async gather(
    method: string,
    params: unknown,
    failure: string,
    take: (result: unknown, key: string, connection: ProjectConnection) => Item[],
    beforeEach?: (key: string, connection: ProjectConnection) => void,
    only?: string | null,
  ): Promise<{ items: Item[]; failures: ListFailure[] }> {
    const items: Item[] = [];
    const failures: ListFailure[] = [];
    for (const [key, connection] of [...this.connections]) {
      if (only !== undefined && key !== only) continue;
      try {
        beforeEach?.(key, connection);
        const answer = await this.send(connection, method, params);
        // A list answer without its list is that project's failure; any other answer without a result adds nothing.
        if (answer?.error || (!isListMethod(method) && (answer?.result ?? null) === null)) continue;
        items.push(...take(answer?.result, key, connection));
      } catch (error) {
        console.warn(failure.replace("{}", key), error);
        failures.push({ projectId: key, projectName: projectNameOf(key), message: messageOf(error) });
      }
    }
    return { items, failures };
  }

  private static port(connection: ProjectConnection): { widgetsPort?: number } {
    return connection.widgetsPort !== null ? { widgetsPort: connection.widgetsPort } : {};
  }

  async getToolsFromAllProjects(): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
    console.log("[API] getToolsFromAllProjects: connections =", [...this.connections.keys()]);
    const { items: tools, failures } = await this.gather(
      "tools/list",
      {},
      "[API] Failed to get tools from {}:",
      (result, key, connection) => {
        const list = itemsOf(result, "tools/list");
        console.log(`[API] Got ${list.length} tools from ${key}`);
        return list.map((tool) => ({
          ...tool,
          projectId: key,
          projectPath: key,
          projectName: projectNameOf(key),
          ...LumbraApi.port(connection),
        }));
      },
      (key, connection) => console.log(`[API] Fetching tools from project: ${key} (conn: ${connection.mcpConnectionId})`),
    );
    return { tools, ...withFailures(failures) };
  }

  async getResourcesFromAllProjects(): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
    const { items: resources, failures } = await this.gather(
      "resources/list",
      {},
      "[API] Failed to get resources from {}:",
      (result, key, connection) =>
        itemsOf(result, "resources/list").map((resource) => ({
          ...resource,
          projectId: key,
          projectName: projectNameOf(key),
          ...LumbraApi.port(connection),
        })),
    );
    const { items: templates, failures: templateFailures } = await this.gather(
      "resources/templates/list",
      {},
      "[API] Failed to get resource templates from {}:",
      (result, key, connection) =>
        templateItems(
          result,
          resources.filter((resource) => resource.projectId === key),
        ).map((template) => ({ ...template, projectId: key, projectName: projectNameOf(key), ...LumbraApi.port(connection) })),
    );
    // Each project's templates follow its resources; a project is named once among the failures.
    const projects = [...new Set([...resources, ...templates].map((item) => item.projectId))];
    const listed = projects.flatMap((key) => [
      ...resources.filter((item) => item.projectId === key),
      ...templates.filter((item) => item.projectId === key),
    ]);
    const failed = new Set(failures.map((f) => f.projectId));
    const allFailures = [...failures, ...templateFailures.filter((f) => !failed.has(f.projectId))];
    return { resources: listed, ...withFailures(allFailures) };
  }

  async getPromptsFromAllProjects(): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
    const { items: prompts, failures } = await this.gather("prompts/list", {}, "[API] Failed to get prompts from {}:", (result, key) =>
      itemsOf(result, "prompts/list").map((prompt) => ({ ...prompt, projectId: key, projectName: projectNameOf(key) })),
    );
    return { prompts, ...withFailures(failures) };
  }

  /** Every connection's widget examples, or only the one tab's when its key is given. */
  async getWidgetExamples(key?: string | null): Promise<{ widgets: Item[] }> {
    const { items: widgets } = await this.gather(
      "tools/call",
      { name: "get_widget_examples", arguments: {} },
      "[Lumbra] Failed to get widgets from {}:",
      (result, key, connection) =>
        listOf(result, "widgets").map((widget) => ({
          ...widget,
          projectId: key,
          projectName: projectNameOf(key),
          ...LumbraApi.port(connection),
        })),
      undefined,
      key,
    );
    return { widgets };
  }

  // ---- tasks -------------------------------------------------------------

  async callToolAsTask(
    name: string,
    args: Record<string, unknown> | undefined,
    options: TaskOptions = {},
  ): Promise<{ task: Item }> {
    const connection = this.byKeyOrActive(options.projectPath);
    const answer = await this.send(connection, "tools/call", {
      name,
      arguments: withCredentials(args, options.jwtToken, options.apiKey),
      task: options.ttl !== undefined ? { ttl: options.ttl } : {},
    });
    if (answer?.error) throw new Error(answer.error.message);
    const result = answer?.result as Item | null | undefined;
    if (result === undefined || result === null) {
      throw new Error("MCP server returned an empty response for task creation");
    }
    const task = result.task as Item | undefined;
    if (task && typeof task === "object" && typeof task.taskId === "string") return result as { task: Item };
    if (typeof result.taskId === "string") return { task: result };
    throw new Error(
      `MCP server returned unexpected task response shape. Got: ${(JSON.stringify(result) ?? String(result)).slice(0, 200)}`,
    );
  }

  getTask(taskId: string, key?: string): Promise<unknown> {
    return this.callOn(() => this.byKeyOrActive(key), "tasks/get", { taskId });
  }

  getTaskResult(taskId: string, key?: string): Promise<unknown> {
    return this.callOn(() => this.byKeyOrActive(key), "tasks/result", { taskId });
  }

  cancelTask(taskId: string, key?: string): Promise<unknown> {
    return this.callOn(() => this.byKeyOrActive(key), "tasks/cancel", { taskId });
  }

  // ---- health ------------------------------------------------------------

  private async readHealth(connection: ProjectConnection): Promise<HealthReport | null> {
    const answer = await this.send(connection, "resources/read", { uri: "health://checks" });
    if (answer?.error) throw new Error(answer.error.message);
    const contents = (answer?.result as { contents?: Array<{ text?: unknown }> } | undefined)?.contents;
    const text = Array.isArray(contents) ? contents[0]?.text : undefined;
    if (typeof text !== "string" || text === "") return null;
    return JSON.parse(text) as HealthReport;
  }

  /** The health of the tab's connection (its key), else of the active one. */
  async getHealth(key?: string | null): Promise<HealthReport> {
    const connection = this.find(key);
    if (connection) {
      try {
        const report = await this.readHealth(connection);
        if (report !== null) return report;
      } catch (error) {
        console.warn("[API] Failed to get health from MCP:", error);
      }
    }
    return {
      status: "ok",
      mode: isDesktopApp() ? "desktop" : "web",
      connected: connection !== undefined,
      projectPath: key === undefined ? this.activeProjectPath : key,
      checks: [],
    };
  }

  async getHealthForProject(key: string): Promise<HealthReport> {
    const connection = this.connections.get(key);
    if (!connection) return { status: "disconnected", checks: [] };
    try {
      const report = await this.readHealth(connection);
      if (report !== null) return report;
    } catch (error) {
      console.warn(`[API] Failed to get health from ${key}:`, error);
    }
    return { status: "ok", connected: true, checks: [] };
  }

  // ---- cloud -------------------------------------------------------------
  // The store's current token and base at each call; a 401 signs out.

  listOrganizations(): Promise<CloudOrganization[]> {
    return cloud.listOrganizations(cloudSession());
  }

  listDeployableProjects(organizationId: string): Promise<DeployableProject[]> {
    return cloud.listDeployableProjects(cloudSession(), organizationId);
  }

  getPresignedUrl(request: PresignRequest): Promise<PresignAnswer | null> {
    return cloud.getPresignedUrl(cloudSession(), request);
  }

  markUploadComplete(deploymentId: string): Promise<void> {
    return cloud.markUploadComplete(cloudSession(), deploymentId);
  }

  getDeploymentStatus(deploymentId: string): Promise<DeploymentStatusRecord | null> {
    return cloud.getDeploymentStatus(cloudSession(), deploymentId);
  }

  /** An OAuth discovery document, through the desktop when the server sends no CORS headers. */
  discoverAuth(url: string, kind: DocumentKind): Promise<unknown> {
    return discoverAuth(url, kind);
  }

  /** Dynamic client registration; the answer is returned whatever its status. */
  registerClient(url: string, metadata: Record<string, unknown>): Promise<unknown> {
    return registerClient(url, metadata);
  }
}
