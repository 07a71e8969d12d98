// The prompts screen's rules as plain functions: search, argument forms and
// the shaping of "prompts/get" results.

export interface PromptArgument {
  name: string;
  description?: string;
  required?: boolean;
}

export interface PromptItem {
  name: string;
  title?: string;
  description?: string;
  arguments?: PromptArgument[];
  projectId?: string;
  projectName?: string;
  [member: string]: unknown;
}

export type AggregatedPrompt = PromptItem & { projectId: string; projectName: string };

export function isAggregatedPrompt(prompt: PromptItem): prompt is AggregatedPrompt {
  return typeof prompt.projectId === "string" && typeof prompt.projectName === "string";
}

export function argumentsOf(prompt: PromptItem): PromptArgument[] {
  return Array.isArray(prompt.arguments) ? prompt.arguments : [];
}

export function displayName(prompt: PromptItem): string {
  return prompt.title || prompt.name;
}

export function filterPrompts(prompts: PromptItem[], search: string): PromptItem[] {
  const needle = search.toLowerCase();
  return prompts.filter(
    (p) => String(p.name ?? "").toLowerCase().includes(needle) || (p.title ? String(p.title).toLowerCase().includes(needle) : false),
  );
}

export interface ArgumentField {
  name: string;
  label: string;
  placeholder: string;
  required: boolean;
}

export function argumentFields(prompt: PromptItem): ArgumentField[] {
  return argumentsOf(prompt).map((arg) => ({
    name: arg.name,
    label: arg.required ? `${arg.name}*` : arg.name,
    placeholder: arg.description || `set ${arg.name.toLowerCase()}...`,
    required: arg.required === true,
  }));
}

/** Every required argument has text in the screen's one value map. */
export function requiredFilled(prompt: PromptItem, values: Record<string, string>): boolean {
  return argumentsOf(prompt).every((arg) => !arg.required || (values[arg.name] ?? "") !== "");
}

export interface PromptMessage {
  role?: string;
  content?: unknown;
}

function jsonText(value: unknown): string {
  try {
    return JSON.stringify(value) ?? "";
  } catch {
    return String(value);
  }
}

/** A message's content as text: a string as it is, else its `text`, else its JSON. */
export function messageText(message: PromptMessage): string {
  const content = message?.content;
  if (typeof content === "string") return content;
  if (content && typeof content === "object" && "text" in content && (content as { text?: unknown }).text !== undefined) {
    const text = (content as { text: unknown }).text;
    return typeof text === "string" ? text : jsonText(text);
  }
  return jsonText(content);
}

export function messagesOf(result: unknown): PromptMessage[] {
  const messages = result && typeof result === "object" ? (result as { messages?: unknown }).messages : undefined;
  return Array.isArray(messages) ? (messages as PromptMessage[]) : [];
}

/** The failure shown under "Execution Error", or null for a plain result. */
export function errorOf(result: unknown): string | null {
  if (!result || typeof result !== "object" || !("error" in result)) return null;
  const error = (result as { error: unknown }).error;
  return typeof error === "string" ? error : jsonText(error);
}

export function failureResult(error: unknown): { error: string } {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return { error: message || "Execution failed" };
}

/** The copied text: each message as "[role]", a line break and its text, separated by an empty line. */
export function copyTextOf(result: unknown): string | null {
  const messages = messagesOf(result);
  if (messages.length === 0) return null;
  return messages.map((m) => `[${m.role ?? ""}]\n${messageText(m)}`).join("\n\n");
}
