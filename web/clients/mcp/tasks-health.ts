// Tasks on a tab's connection and the health checks a project's server reports.
import { isDesktopApp } from "@/native";
import { withCredentials } from "@/clients/mcp-transport/credentials";
import type { ProjectConnections } from "./connections";
import type { HealthReport, ProjectConnection, TaskOptions } from "@/clients/mcp-transport/types";

type Item = Record<string, unknown>;

export async function callToolAsTask(
  core: ProjectConnections,
  name: string,
  args: Record<string, unknown> | undefined,
  options: TaskOptions = {},
): Promise<{ task: Item }> {
  const connection = core.byKeyOrActive(options.projectPath);
  const answer = await core.send(connection, "tools/call", {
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

export function getTask(core: ProjectConnections, taskId: string, key?: string): Promise<unknown> {
  return core.callOn(() => core.byKeyOrActive(key), "tasks/get", { taskId });
}

export function getTaskResult(core: ProjectConnections, taskId: string, key?: string): Promise<unknown> {
  return core.callOn(() => core.byKeyOrActive(key), "tasks/result", { taskId });
}

export function cancelTask(core: ProjectConnections, taskId: string, key?: string): Promise<unknown> {
  return core.callOn(() => core.byKeyOrActive(key), "tasks/cancel", { taskId });
}

// Health.

async function readHealth(core: ProjectConnections, connection: ProjectConnection): Promise<HealthReport | null> {
  const answer = await core.send(connection, "resources/read", { uri: "health://checks" });
  if (answer?.error) throw new Error(answer.error.message);
  const contents = (answer?.result as { contents?: Array<{ text?: unknown }> } | undefined)?.contents;
  const text = Array.isArray(contents) ? contents[0]?.text : undefined;
  if (typeof text !== "string" || text === "") return null;
  return JSON.parse(text) as HealthReport;
}

/** The health of the tab's connection (its key), else of the active one. */
export async function getHealth(core: ProjectConnections, key?: string | null): Promise<HealthReport> {
  const connection = core.find(key);
  if (connection) {
    try {
      const report = await readHealth(core, connection);
      if (report !== null) return report;
    } catch (error) {
      console.warn("[API] Failed to get health from MCP:", error);
    }
  }
  return {
    status: "ok",
    mode: isDesktopApp() ? "desktop" : "web",
    connected: connection !== undefined,
    projectPath: key === undefined ? core.activeProjectPath : key,
    checks: [],
  };
}

export async function getHealthForProject(core: ProjectConnections, key: string): Promise<HealthReport> {
  const connection = core.connections.get(key);
  if (!connection) return { status: "disconnected", checks: [] };
  try {
    const report = await readHealth(core, connection);
    if (report !== null) return report;
  } catch (error) {
    console.warn(`[API] Failed to get health from ${key}:`, error);
  }
  return { status: "ok", connected: true, checks: [] };
}
