// What the home canvas shows and loads: the body's state, the three lists
// loaded together, and the cloud area of the header.
import type { McpPrompt, McpResource, McpTool } from "@/stores/lumbra/lumbra-store";
import { cloudWebBase } from "@/clients/cloud/auth-client";
import { CANVAS_TOOL_LIMIT, type GraphLists } from "./graph";

export type CanvasBody = "connecting" | "loading" | "too-many" | "graph" | "failed" | "disconnected";

export interface BodyInputs {
  connecting: boolean;
  connected: boolean;
  loading: boolean;
  toolCount: number;
  connectionError: string | null | undefined;
}

export function canvasBody(s: BodyInputs): CanvasBody {
  if (s.connecting) return "connecting";
  if (s.connected) {
    if (s.loading) return "loading";
    return s.toolCount > CANVAS_TOOL_LIMIT ? "too-many" : "graph";
  }
  return s.connectionError ? "failed" : "disconnected";
}

export interface ListSource {
  getTools(): Promise<{ tools?: unknown[] } | null | undefined>;
  getResources(): Promise<{ resources?: unknown[] } | null | undefined>;
  getPrompts(): Promise<{ prompts?: unknown[] } | null | undefined>;
  getToolsFromAllProjects(): Promise<{ tools?: unknown[] } | null | undefined>;
  getResourcesFromAllProjects(): Promise<{ resources?: unknown[] } | null | undefined>;
  getPromptsFromAllProjects(): Promise<{ prompts?: unknown[] } | null | undefined>;
}

const listOf = <T>(settled: PromiseSettledResult<unknown>, member: string): T[] => {
  if (settled.status !== "fulfilled") return [];
  const answer = settled.value as Record<string, unknown> | null | undefined;
  const list = answer?.[member];
  return Array.isArray(list) ? (list as T[]) : [];
};

/** The three lists asked for together; a list whose call fails is empty, the others stand. */
export async function loadCanvasLists(source: ListSource, isAllMode: boolean): Promise<GraphLists> {
  const [tools, resources, prompts] = await Promise.allSettled(
    isAllMode
      ? [source.getToolsFromAllProjects(), source.getResourcesFromAllProjects(), source.getPromptsFromAllProjects()]
      : [source.getTools(), source.getResources(), source.getPrompts()],
  );
  return {
    tools: listOf<McpTool>(tools, "tools"),
    resources: listOf<McpResource>(resources, "resources"),
    prompts: listOf<McpPrompt>(prompts, "prompts"),
  };
}

export type CloudArea = "none" | "link" | "create" | "folders-only";

/** A command or address server has no folder to pack: it is told, not offered Deploy. */
export function cloudArea(s: {
  signedIn: boolean;
  activeConnected: boolean;
  isAllMode: boolean;
  deployableCount: number;
  projectFolder: boolean;
}): CloudArea {
  if (!s.signedIn || !s.activeConnected || s.isAllMode) return "none";
  if (!s.projectFolder) return "folders-only";
  return s.deployableCount > 0 ? "link" : "create";
}

export { cloudWebBase };

export function newCloudProjectUrl(authUrl: string): string {
  return `${cloudWebBase(authUrl)}/home/projects/new`;
}
