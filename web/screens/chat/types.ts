// Records of the chat: tools offered to the model and what one pass answers.
import type { ChatMessage } from "@/stores/lumbra/lumbra-store";

export type { ChatMessage };

export interface ChatToolCall {
  id: string;
  name: string;
  arguments: Record<string, unknown>;
  result?: unknown;
}

/** An MCP tool as the chat offers it; `chatName` is the function name sent to the model. */
export interface ChatTool {
  name: string;
  description?: string;
  inputSchema?: unknown;
  _meta?: unknown;
  projectPath?: string;
  projectName?: string;
  widgetsPort?: number | null;
  chatName?: string;
  [member: string]: unknown;
}

export interface ProjectAuth {
  jwtToken?: string;
  apiKey?: string;
}

export interface ChatOptions {
  model: string;
  messages: ChatMessage[];
  tools?: ChatTool[];
  jwtToken?: string;
  mcpApiKey?: string;
  guardrailsEnabled?: boolean;
  systemPrompt?: string;
  temperature?: number;
  toolApproval?: boolean;
  timezone?: string;
  languagePreference?: string;
  getProjectAuth?: (projectPath: string) => ProjectAuth | undefined;
  /** The run's project key: its tools go to that connection, whichever tab is active meanwhile. */
  projectPath?: string;
}

export interface ChatResult {
  message: ChatMessage;
  toolCalls?: ChatToolCall[];
  toolResults?: ChatMessage[];
  pendingToolApproval?: boolean;
  response?: string;
  usage?: unknown;
}
