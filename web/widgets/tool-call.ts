// A widget's request to run a tool: credentials, the call and the answer it gets.
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { shapeToolResult, WIDGET_TOOL_CALL_COMPLETE } from "./protocol";

export interface WidgetCredentials {
  token?: string;
  apiKey?: string;
}

/** The project tab's JWT or OAuth token and API key; the global MCP token is the last fallback. */
export function widgetCredentials(projectPath?: string | null): WidgetCredentials {
  const auth = projectPath ? useProjectStore.getState().getAuthForProject(projectPath) : undefined;
  const token = auth?.jwtToken || auth?.oauthState?.currentToken?.access_token || useLumbraStore.getState().jwtToken || undefined;
  const apiKey = auth?.apiKey || undefined;
  return { ...(token ? { token } : {}), ...(apiKey ? { apiKey } : {}) };
}

export type WidgetToolAnswer =
  | { result: string; structuredContent: unknown; isError: false }
  | { result: string; isError: true };

export interface ToolRunner {
  callTool: (name: string, args: Record<string, unknown>, token?: string, apiKey?: string) => Promise<unknown>;
  callToolOnProject: (
    key: string,
    name: string,
    args: Record<string, unknown>,
    token?: string,
    apiKey?: string,
  ) => Promise<unknown>;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Runs the tool for a widget and raises "widget-tool-call-complete" either way. */
export async function runWidgetTool(
  toolName: string,
  toolArgs: Record<string, unknown>,
  projectPath?: string | null,
  runner: ToolRunner = api,
): Promise<WidgetToolAnswer> {
  const { token, apiKey } = widgetCredentials(projectPath);
  const raise = (detail: Record<string, unknown>) =>
    window.dispatchEvent(new CustomEvent(WIDGET_TOOL_CALL_COMPLETE, { detail: { toolName, toolArgs, ...detail } }));
  try {
    const result = projectPath
      ? await runner.callToolOnProject(projectPath, toolName, toolArgs, token, apiKey)
      : await runner.callTool(toolName, toolArgs, token, apiKey);
    const shaped = shapeToolResult(result);
    raise({ result: shaped.structuredContent });
    return { result: shaped.result, structuredContent: shaped.structuredContent, isError: false };
  } catch (error) {
    console.error("[WidgetRenderer] callTool error:", error);
    const message = messageOf(error);
    raise({ result: null, error: message });
    return { result: message, isError: true };
  }
}
