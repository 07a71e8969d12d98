// The MCP calls on a tab's connection or on all of them: the lists, tool
// calls, prompts, resources and widget examples.
import { withCredentials } from "./credentials";
import { withFailures, type ListFailure } from "./list-failures";
import { messageOf } from "./native";
import { METHOD_NOT_FOUND, projectNameOf, resultOf, type ProjectConnections } from "./connections";
import type { ListOptions, ProjectConnection } from "./types";

type Item = Record<string, unknown>;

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

/**
 * A list request's result. A server without that capability answers "Method
 * not found": it simply has none of them, which is no failure to show.
 */
async function list(core: ProjectConnections, method: ListMethod, connection: ProjectConnection): Promise<unknown> {
  const answer = await core.send(connection, method, {});
  if (answer?.error?.code === METHOD_NOT_FOUND) return { [LIST_MEMBERS[method][0]]: [] };
  return resultOf(answer);
}

// The calls below take the tab's project key last: a screen names its tab,
// so a call never goes to whichever connection happens to be active.

export async function listTools(core: ProjectConnections, key?: string | null): Promise<unknown> {
  const connection = core.find(key);
  if (!connection) return { tools: [], error: "Not connected" };
  return list(core, "tools/list", connection);
}

export async function getTools(
  core: ProjectConnections,
  options: ListOptions = {},
): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
  if (options.mode === "all") return getToolsFromAllProjects(core);
  return { tools: itemsOf(await listTools(core, options.key), "tools/list") };
}

export async function getResources(
  core: ProjectConnections,
  options: ListOptions = {},
): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
  if (options.mode === "all") return getResourcesFromAllProjects(core);
  const connection = core.find(options.key);
  if (!connection) return { resources: [] };
  const resources = itemsOf(await list(core, "resources/list", connection), "resources/list");
  const templates = templateItems(await list(core, "resources/templates/list", connection), resources);
  return { resources: [...resources, ...templates] };
}

export async function getPrompts(
  core: ProjectConnections,
  options: ListOptions = {},
): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
  if (options.mode === "all") return getPromptsFromAllProjects(core);
  const connection = core.find(options.key);
  if (!connection) return { prompts: [] };
  return { prompts: itemsOf(await list(core, "prompts/list", connection), "prompts/list") };
}

export function getResource(core: ProjectConnections, uri: string, key?: string | null): Promise<unknown> {
  return core.callOn(() => core.connectionFor(key), "resources/read", { uri });
}

export function executePrompt(
  core: ProjectConnections,
  name: string,
  args?: Record<string, unknown>,
  key?: string | null,
): Promise<unknown> {
  return core.callOn(() => core.connectionFor(key), "prompts/get", { name, arguments: args });
}

export function callTool(
  core: ProjectConnections,
  name: string,
  args?: Record<string, unknown>,
  jwtToken?: string,
  apiKey?: string,
  key?: string | null,
): Promise<unknown> {
  return core.callOn(() => core.connectionFor(key), "tools/call", {
    name,
    arguments: withCredentials(args, jwtToken, apiKey),
  });
}

/** The answer's result; an error answer yields nothing. */
export async function ping(core: ProjectConnections, key?: string | null): Promise<unknown> {
  const answer = await core.send(core.connectionFor(key), "ping", {});
  return answer?.result;
}

export function callToolOnProject(
  core: ProjectConnections,
  key: string,
  name: string,
  args?: Record<string, unknown>,
  jwtToken?: string,
  apiKey?: string,
): Promise<unknown> {
  return core.callOn(() => core.byKey(key), "tools/call", { name, arguments: withCredentials(args, jwtToken, apiKey) });
}

export function executePromptOnProject(
  core: ProjectConnections,
  key: string,
  name: string,
  args?: Record<string, unknown>,
): Promise<unknown> {
  return core.callOn(() => core.byKey(key), "prompts/get", { name, arguments: args });
}

export function getResourceFromProject(core: ProjectConnections, key: string, uri: string): Promise<unknown> {
  return core.callOn(() => core.byKey(key), "resources/read", { uri });
}


// All projects.

/**
 * Visits every connection in turn; one without a result adds nothing, and a
 * failing one is skipped and named among the failures.
 */
async function gather(
  core: ProjectConnections,
  method: string,
  params: unknown,
  failure: string,
  take: (result: unknown, key: string, connection: ProjectConnection) => Item[],
  beforeEach?: (key: string, connection: ProjectConnection) => void,
  only?: string | null,
): Promise<{ items: Item[]; failures: ListFailure[] }> {
  const items: Item[] = [];
  const failures: ListFailure[] = [];
  for (const [key, connection] of [...core.connections]) {
    if (only !== undefined && key !== only) continue;
    try {
      beforeEach?.(key, connection);
      const answer = await core.send(connection, method, params);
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

function portOf(connection: ProjectConnection): { widgetsPort?: number } {
  return connection.widgetsPort !== null ? { widgetsPort: connection.widgetsPort } : {};
}

export async function getToolsFromAllProjects(
  core: ProjectConnections,
): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
  console.log("[API] getToolsFromAllProjects: connections =", [...core.connections.keys()]);
  const { items: tools, failures } = await gather(core, 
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
        ...portOf(connection),
      }));
    },
    (key, connection) => console.log(`[API] Fetching tools from project: ${key} (conn: ${connection.mcpConnectionId})`),
  );
  return { tools, ...withFailures(failures) };
}

export async function getResourcesFromAllProjects(
  core: ProjectConnections,
): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
  const { items: resources, failures } = await gather(core, 
    "resources/list",
    {},
    "[API] Failed to get resources from {}:",
    (result, key, connection) =>
      itemsOf(result, "resources/list").map((resource) => ({
        ...resource,
        projectId: key,
        projectName: projectNameOf(key),
        ...portOf(connection),
      })),
  );
  const { items: templates, failures: templateFailures } = await gather(core, 
    "resources/templates/list",
    {},
    "[API] Failed to get resource templates from {}:",
    (result, key, connection) =>
      templateItems(
        result,
        resources.filter((resource) => resource.projectId === key),
      ).map((template) => ({ ...template, projectId: key, projectName: projectNameOf(key), ...portOf(connection) })),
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

export async function getPromptsFromAllProjects(
  core: ProjectConnections,
): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
  const { items: prompts, failures } = await gather(core, "prompts/list", {}, "[API] Failed to get prompts from {}:", (result, key) =>
    itemsOf(result, "prompts/list").map((prompt) => ({ ...prompt, projectId: key, projectName: projectNameOf(key) })),
  );
  return { prompts, ...withFailures(failures) };
}

/** Every connection's widget examples, or only the one tab's when its key is given. */
export async function getWidgetExamples(core: ProjectConnections, key?: string | null): Promise<{ widgets: Item[] }> {
  const { items: widgets } = await gather(core, 
    "tools/call",
    { name: "get_widget_examples", arguments: {} },
    "[Lumbra] Failed to get widgets from {}:",
    (result, key, connection) =>
      listOf(result, "widgets").map((widget) => ({
        ...widget,
        projectId: key,
        projectName: projectNameOf(key),
        ...portOf(connection),
      })),
    undefined,
    key,
  );
  return { widgets };
}
