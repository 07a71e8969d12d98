// What of a chat's history is sent: the last messages, their long texts cut.
import type { ChatMessage } from "./types";

export const SENT_MESSAGES = 20;
const TOOL_TEXT_LIMIT = 2000;
const CHAT_TEXT_LIMIT = 4000;
const KEPT_ITEMS = 3;

function compactToolContent(content: string): string {
  if (content.length <= TOOL_TEXT_LIMIT) return content;
  const cut = `${content.slice(0, TOOL_TEXT_LIMIT)}\n[Result truncated for context efficiency]`;
  let parsed: unknown;
  try {
    parsed = JSON.parse(content);
  } catch {
    return cut;
  }
  if (Array.isArray(parsed)) {
    if (parsed.length <= KEPT_ITEMS) return JSON.stringify(parsed);
    const dropped = parsed.length - KEPT_ITEMS;
    return `${JSON.stringify(parsed.slice(0, KEPT_ITEMS))}\n[... ${dropped} more items truncated for efficiency]`;
  }
  if (parsed !== null && typeof parsed === "object") return cut;
  return content;
}

function compactText(content: string): string {
  return content.length > CHAT_TEXT_LIMIT ? `${content.slice(0, CHAT_TEXT_LIMIT)}\n[Content truncated]` : content;
}

/**
 * The history to send. Leading tool messages whose assistant call fell off
 * the cut are dropped: chat back ends refuse a tool answer without its call.
 */
export function compactHistory(messages: ChatMessage[]): ChatMessage[] {
  let recent = messages.slice(-SENT_MESSAGES);
  while (recent.length > 0 && recent[0].role === "tool") recent = recent.slice(1);
  const lastIndex = recent.length - 1;
  return recent.map((message, index) => {
    let content = message.content ?? "";
    if (message.role === "tool") content = compactToolContent(content);
    else if (message.role === "user" || message.role === "assistant") content = compactText(content);
    const compacted: ChatMessage = { role: message.role, content };
    if (message.toolCalls) {
      compacted.toolCalls = message.toolCalls.map((call) => ({ id: call.id, name: call.name, arguments: call.arguments }));
    }
    if (message.toolCallId !== undefined) compacted.toolCallId = message.toolCallId;
    if (message.file) {
      if (index === lastIndex) compacted.file = message.file;
      else if (content === "") compacted.content = "[Image was attached]";
    }
    return compacted;
  });
}

/** Estimated tokens of one message: a quarter of its text and tool calls. */
export function estimateTokens(message: Pick<ChatMessage, "content" | "toolCalls">): number {
  const calls = message.toolCalls ? JSON.stringify(message.toolCalls).length : 0;
  return Math.ceil(((message.content ?? "").length + calls) / 4);
}
