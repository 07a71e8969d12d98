// Reading the model's answer and naming, finding and describing tool calls.
import type { ChatTool, ChatToolCall } from "./types";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export interface ParsedAnswer {
  content: string;
  toolCalls: ChatToolCall[];
  usage: unknown;
}

/** Arguments as the model sent them: JSON text (blank reads as {}) or an object. */
export function parseArguments(raw: unknown): Record<string, unknown> {
  if (raw === undefined || raw === null) return {};
  if (typeof raw === "string") {
    if (raw.trim() === "") return {};
    const parsed: unknown = JSON.parse(raw);
    return isRecord(parsed) ? parsed : {};
  }
  return isRecord(raw) ? raw : {};
}

/** The first choice's message; unparsable arguments fail the whole answer. */
export function parseAnswer(answer: unknown): ParsedAnswer {
  const body = isRecord(answer) ? answer : {};
  const choice = Array.isArray(body.choices) && isRecord(body.choices[0]) ? body.choices[0] : {};
  const message = isRecord(choice.message) ? choice.message : {};
  const calls = Array.isArray(message.tool_calls) ? message.tool_calls.filter(isRecord) : [];
  return {
    content: typeof message.content === "string" ? message.content : "",
    toolCalls: calls.map((call) => {
      const fn = isRecord(call.function) ? call.function : {};
      return { id: String(call.id ?? ""), name: String(fn.name ?? ""), arguments: parseArguments(fn.arguments) };
    }),
    usage: body.usage,
  };
}

/** Two calls with this key equal are the same call; key order counts. */
export const duplicateKey = (call: Pick<ChatToolCall, "name" | "arguments">) =>
  `${call.name}:${JSON.stringify(call.arguments)}`;

const NAME_LIMIT = 64;

function slug(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]/g, "_").replace(/_+/g, "_").replace(/^_|_$/g, "") || "project";
}

/**
 * Gives each tool the function name the model sees. A name that more than one
 * project offers gets the project's name as a suffix on every copy, so the
 * model can tell them apart and each call reaches the project that offered it.
 */
export function assignChatNames(tools: ChatTool[]): ChatTool[] {
  const counts = new Map<string, number>();
  for (const tool of tools) counts.set(tool.name, (counts.get(tool.name) ?? 0) + 1);
  const taken = new Set(tools.filter((tool) => counts.get(tool.name) === 1).map((tool) => tool.name));
  return tools.map((tool) => {
    if (counts.get(tool.name) === 1) return { ...tool, chatName: tool.name };
    const base = `${tool.name}__${slug(tool.projectName ?? tool.projectPath ?? "project")}`.slice(0, NAME_LIMIT);
    let name = base;
    for (let n = 2; taken.has(name); n++) name = `${base.slice(0, NAME_LIMIT - String(n).length - 1)}_${n}`;
    taken.add(name);
    return { ...tool, chatName: name };
  });
}

/** The tool a call names: by the name the model saw, else by a tool name only one tool has. */
export function findChatTool(tools: ChatTool[], name: string): ChatTool | undefined {
  const offered = tools.find((tool) => (tool.chatName ?? tool.name) === name);
  if (offered) return offered;
  const same = tools.filter((tool) => tool.name === name);
  return same.length === 1 ? same[0] : undefined;
}
