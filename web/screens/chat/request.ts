// The chat-completions request built from the page's chat messages and tools.
import type { ChatCompletionRequest } from "@/clients/gateway/client";
import { buildSystemText } from "./system-text";
import type { ChatMessage, ChatOptions, ChatTool } from "./types";

const EMPTY_SCHEMA = { type: "object", properties: {} };

/** The function name the model sees for a tool. */
export const offeredName = (tool: ChatTool) => tool.chatName ?? tool.name;

export function wireMessage(message: ChatMessage): Record<string, unknown> {
  const wire: Record<string, unknown> = { role: message.role, content: message.content ?? "" };
  if (message.role === "tool") {
    if (message.toolCallId !== undefined) wire.tool_call_id = message.toolCallId;
    // A compacted history carries no tool name; null would be refused.
    if (message.toolName !== undefined && message.toolName !== null) wire.name = message.toolName;
  }
  if (message.role === "assistant" && message.toolCalls && message.toolCalls.length > 0) {
    wire.tool_calls = message.toolCalls.map((call) => ({
      id: call.id,
      type: "function",
      function: { name: call.name, arguments: JSON.stringify(call.arguments ?? {}) },
    }));
  }
  return wire;
}

export function wireTool(tool: ChatTool): Record<string, unknown> {
  const schema = tool.inputSchema && typeof tool.inputSchema === "object" ? tool.inputSchema : EMPTY_SCHEMA;
  return { type: "function", function: { name: offeredName(tool), description: tool.description ?? "", parameters: schema } };
}

export function clampRequestTemperature(value: number): number {
  return Math.min(2, Math.max(0, value));
}

export function buildChatRequest(options: ChatOptions): ChatCompletionRequest {
  const tools = options.tools ?? [];
  const guardrails = options.guardrailsEnabled ?? true;
  const system = buildSystemText({
    tools: tools.map((tool) => ({ name: offeredName(tool), description: tool.description })),
    guardrailsEnabled: guardrails,
    systemPrompt: options.systemPrompt,
    timezone: options.timezone,
    languagePreference: options.languagePreference,
  });
  const messages = options.messages.map(wireMessage);
  const body: ChatCompletionRequest = {
    model: options.model,
    messages: system === null ? messages : [{ role: "system", content: system }, ...messages],
    guardrails_enabled: guardrails,
  };
  if (tools.length > 0) body.tools = tools.map(wireTool);
  if (typeof options.temperature === "number" && Number.isFinite(options.temperature)) {
    body.temperature = clampRequestTemperature(options.temperature);
  }
  if (typeof options.toolApproval === "boolean") body.tool_approval = options.toolApproval;
  return body;
}
