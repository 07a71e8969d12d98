// The MCP calls on a tab's connection or on all of them: the lists, tool
// calls, prompts, resources and widget examples.
import { withCredentials } from "@/clients/mcp-transport/credentials";
import { withFailures, type ListFailure } from "@/clients/mcp-transport/list-failures";
import { messageOf } from "@/clients/mcp-transport/native";
import { METHOD_NOT_FOUND, projectNameOf, resultOf, type ProjectConnections } from "./connections";
import { followPages, itemsOf, LIST_MEMBERS, type ListMethod, type PagedList } from "./list-pages";
import type { ListOptions, ProjectConnection } from "@/clients/mcp-transport/types";

export { missingListText, type ListMethod } from "./list-pages";

type Item = Record<string, unknown>;

function listOf(result: unknown, member: string): Item[] {
  const value = (result as Record<string, unknown> | null | undefined)?.[member];
  return Array.isArray(value) ? (value as Item[]) : [];
}

const failureOf = (key: string, message: string): ListFailure => ({ projectId: key, projectName: projectNameOf(key), message });

/** A list's pages that stopped early, named like a project the list had to skip. */
function stopsOf(key: string, listed: PagedList[]): { failures?: ListFailure[] } {
  return withFailures(listed.flatMap((l) => (l.stop === undefined ? [] : [failureOf(key, l.stop)])));
}

/** Every page of a list after the first answer's, each asked with the cursor the one before gave. */
function pagesAfter(core: ProjectConnections, method: ListMethod, connection: ProjectConnection, first: unknown): Promise<PagedList> {
  return followPages(method, first, async (cursor) => resultOf(await core.send(connection, method, { cursor })));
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
 * A list, every page of it. A server without that capability answers "Method
 * not found": it simply has none of them, which is no failure to show.
 */
async function list(core: ProjectConnections, method: ListMethod, connection: ProjectConnection): Promise<PagedList> {
  const answer = await core.send(connection, method, {});
  if (answer?.error?.code === METHOD_NOT_FOUND) return { result: { [LIST_MEMBERS[method][0]]: [] } };
  return pagesAfter(core, method, connection, resultOf(answer));
}

// The calls below take the tab's project key last: a screen names its tab,
// so a call never goes to whichever connection happens to be active.

export async function listTools(core: ProjectConnections, key?: string | null): Promise<unknown> {
  const connection = core.find(key);
  if (!connection) return { tools: [], error: "Not connected" };
  return (await list(core, "tools/list", connection)).result;
}

export async function getTools(
  core: ProjectConnections,
  options: ListOptions = {},
): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
  if (options.mode === "all") return getToolsFromAllProjects(core);
  const connection = core.find(options.key);
  if (!connection) return { tools: [] };
  const tools = await list(core, "tools/list", connection);
  return { tools: itemsOf(tools.result, "tools/list"), ...stopsOf(connection.projectPath, [tools]) };
}

export async function getResources(
  core: ProjectConnections,
  options: ListOptions = {},
): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
  if (options.mode === "all") return getResourcesFromAllProjects(core);
  const connection = core.find(options.key);
  if (!connection) return { resources: [] };
  const listed = await list(core, "resources/list", connection);
  const resources = itemsOf(listed.result, "resources/list");
  const templateList = await list(core, "resources/templates/list", connection);
  const templates = templateItems(templateList.result, resources);
  return { resources: [...resources, ...templates], ...stopsOf(connection.projectPath, [listed, templateList]) };
}

export async function getPrompts(
  core: ProjectConnections,
  options: ListOptions = {},
): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
  if (options.mode === "all") return getPromptsFromAllProjects(core);
  const connection = core.find(options.key);
  if (!connection) return { prompts: [] };
  const prompts = await list(core, "prompts/list", connection);
  return { prompts: itemsOf(prompts.result, "prompts/list"), ...stopsOf(connection.projectPath, [prompts]) };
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

/** What one connection adds: null for nothing, else a result and why its pages stopped early. */
type Gathered = PagedList | null;

/**
 * Visits every connection in turn; one that adds nothing is passed over, a
 * failing one is skipped and named among the failures, and one whose list
 * stopped early is named among the stops.
 */
async function gather(
  core: ProjectConnections,
  ask: (connection: ProjectConnection) => Promise<Gathered>,
  failure: string,
  take: (result: unknown, key: string, connection: ProjectConnection) => Item[],
  beforeEach?: (key: string, connection: ProjectConnection) => void,
  only?: string | null,
): Promise<{ items: Item[]; failures: ListFailure[]; stops: ListFailure[] }> {
  const items: Item[] = [];
  const failures: ListFailure[] = [];
  const stops: ListFailure[] = [];
  for (const [key, connection] of [...core.connections]) {
    if (only !== undefined && key !== only) continue;
    try {
      beforeEach?.(key, connection);
      const gathered = await ask(connection);
      if (gathered === null) continue;
      items.push(...take(gathered.result, key, connection));
      if (gathered.stop !== undefined) stops.push(failureOf(key, gathered.stop));
    } catch (error) {
      console.warn(failure.replace("{}", key), error);
      failures.push(failureOf(key, messageOf(error)));
    }
  }
  return { items, failures, stops };
}

/** Every page of one connection's list; an error answer adds nothing, a list answer without its list is that project's failure. */
const everyPage =
  (core: ProjectConnections, method: ListMethod) =>
  async (connection: ProjectConnection): Promise<Gathered> => {
    const answer = await core.send(connection, method, {});
    if (answer?.error) return null;
    return pagesAfter(core, method, connection, answer?.result);
  };

function portOf(connection: ProjectConnection): { widgetsPort?: number } {
  return connection.widgetsPort !== null ? { widgetsPort: connection.widgetsPort } : {};
}

export async function getToolsFromAllProjects(
  core: ProjectConnections,
): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
  console.log("[API] getToolsFromAllProjects: connections =", [...core.connections.keys()]);
  const { items: tools, failures, stops } = await gather(
    core,
    everyPage(core, "tools/list"),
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
  return { tools, ...withFailures([...failures, ...stops]) };
}

export async function getResourcesFromAllProjects(
  core: ProjectConnections,
): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
  const { items: resources, failures, stops } = await gather(
    core,
    everyPage(core, "resources/list"),
    "[API] Failed to get resources from {}:",
    (result, key, connection) =>
      itemsOf(result, "resources/list").map((resource) => ({
        ...resource,
        projectId: key,
        projectName: projectNameOf(key),
        ...portOf(connection),
      })),
  );
  const { items: templates, failures: templateFailures, stops: templateStops } = await gather(
    core,
    everyPage(core, "resources/templates/list"),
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
  const allFailures = [...failures, ...templateFailures.filter((f) => !failed.has(f.projectId)), ...stops, ...templateStops];
  return { resources: listed, ...withFailures(allFailures) };
}

export async function getPromptsFromAllProjects(
  core: ProjectConnections,
): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
  const { items: prompts, failures, stops } = await gather(
    core,
    everyPage(core, "prompts/list"),
    "[API] Failed to get prompts from {}:",
    (result, key) => itemsOf(result, "prompts/list").map((prompt) => ({ ...prompt, projectId: key, projectName: projectNameOf(key) })),
  );
  return { prompts, ...withFailures([...failures, ...stops]) };
}

/** Every connection's widget examples, or only the one tab's when its key is given. */
export async function getWidgetExamples(core: ProjectConnections, key?: string | null): Promise<{ widgets: Item[] }> {
  const { items: widgets } = await gather(
    core,
    async (connection) => {
      const answer = await core.send(connection, "tools/call", { name: "get_widget_examples", arguments: {} });
      return answer?.error || (answer?.result ?? null) === null ? null : { result: answer.result };
    },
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
