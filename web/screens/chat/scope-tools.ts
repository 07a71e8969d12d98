// The tools a chat scope offers the model: one project's own tools under their
// own names, or every connected project's, a name that two projects share
// renamed per project. The chat and the test cases list them the same way.
import { api, projectNameOf } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { assignChatNames } from "./tool-calls";
import type { ChatTool } from "./types";

export type ToolScope = { kind: "project"; projectPath: string } | { kind: "all" } | { kind: "active" };

/** A text that tells scopes apart, for dropping lists loaded for another one. */
export const scopeKey = (scope: ToolScope) => (scope.kind === "project" ? `project:${scope.projectPath}` : scope.kind);

export async function loadScopeTools(scope: ToolScope): Promise<ChatTool[]> {
  if (scope.kind === "project") {
    const path = scope.projectPath;
    const tab = useProjectStore.getState().getTabByProjectPath(path);
    const { tools } = await api.getTools({ key: path });
    return assignChatNames(
      tools.map((tool) => ({
        ...(tool as ChatTool),
        projectPath: path,
        projectName: tab?.project.name || projectNameOf(path),
        widgetsPort: api.getWidgetsPort(path),
      })),
    );
  }
  return assignChatNames((await api.getTools(scope.kind === "all" ? { mode: "all" } : {})).tools as ChatTool[]);
}
