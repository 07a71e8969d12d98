// Tool results as the chat keeps and shows them, and the texts it builds.

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** A tool message's content as the chat keeps it: JSON reduced to `data`, else {content}. */
export function parseToolResult(content: string): unknown {
  let parsed: unknown;
  try {
    parsed = JSON.parse(content);
  } catch {
    return { content };
  }
  if (isRecord(parsed) && "success" in parsed && "data" in parsed) return parsed.data;
  return parsed;
}

/**
 * A kept result as the details show it: a tool's text (kept as {content})
 * with its line breaks, anything else as indented JSON.
 */
export function resultText(result: unknown): string {
  if (typeof result === "string") return result;
  if (isRecord(result) && Object.keys(result).length === 1 && typeof result.content === "string") return result.content;
  return JSON.stringify(result, null, 2) ?? String(result);
}

export const hasError = (result: unknown) => isRecord(result) && "error" in result && result.error !== undefined;

/** A credential a tool result hands back: token, access_token, jwt, then data.token. */
export function credentialIn(result: unknown): string | null {
  if (!isRecord(result)) return null;
  for (const member of ["token", "access_token", "jwt"]) {
    const value = result[member];
    if (typeof value === "string" && value !== "") return value;
  }
  const nested = isRecord(result.data) ? result.data.token : undefined;
  return typeof nested === "string" && nested !== "" ? nested : null;
}

/** The data a tool's widget gets: structured content, else `data`, else the parsed result, else the arguments. */
export function widgetDataOf(result: unknown, args: unknown): unknown {
  let parsed: unknown = result;
  if (typeof result === "string") {
    try {
      parsed = JSON.parse(result);
    } catch {
      parsed = undefined;
    }
  }
  if (isRecord(parsed)) {
    if (parsed.structuredContent !== undefined) return parsed.structuredContent;
    if ("success" in parsed && "data" in parsed) return parsed.data;
    return parsed;
  }
  return parsed ?? args;
}

const LANGUAGE_NAMES: Record<string, string> = {
  hi: "Hindi",
  es: "Spanish",
  fr: "French",
  de: "German",
  ja: "Japanese",
  ko: "Korean",
  zh: "Chinese",
  pt: "Portuguese",
  it: "Italian",
};

export function voiceModeInstruction(code: string): string {
  const language = LANGUAGE_NAMES[code] ?? code;
  return `IMPORTANT: The user is using voice mode with ${language} language. You MUST respond in ${language}. Keep responses concise for voice output.`;
}

export function widgetSummaryInstruction(toolName: string): string {
  return `[INSTRUCTION: The user clicked on a widget item which called the "${toolName}" tool. Please summarize the result above in a helpful way. IMPORTANT: Do NOT call any additional tools - just provide a text summary of what was retrieved. The user only wanted to see details for this specific item.]`;
}

export const DENIED_CONTENT = JSON.stringify({ error: "User denied the tool call." });
export const failedContent = (error: unknown) => JSON.stringify({ error: String(error) });

/** A prompt's messages as one answer: "[ROLE]" and the text, joined by an empty line. */
export function promptOutput(result: unknown): string {
  const messages = isRecord(result) && Array.isArray(result.messages) ? result.messages.filter(isRecord) : [];
  if (messages.length === 0) return "Prompt executed successfully, but returned no messages.";
  return messages
    .map((message) => {
      const content = message.content;
      const text =
        typeof content === "string"
          ? content
          : isRecord(content) && typeof content.text === "string"
            ? content.text
            : JSON.stringify(content);
      return `[${String(message.role ?? "").toUpperCase()}]\n${text}`;
    })
    .join("\n\n");
}

export function promptRequestText(name: string, args: Record<string, unknown>): string {
  const given = Object.keys(args).length > 0;
  return given ? `Execute prompt: ${name}\nArguments: ${JSON.stringify(args, null, 2)}` : `Execute prompt: ${name}`;
}

/** The provider shown in the trace: the model id up to its first "/". */
export const providerOf = (model: string) => (model.includes("/") ? model.slice(0, model.indexOf("/")) : model);

export const estimateRequestTokens = (messages: unknown[]) => Math.ceil(JSON.stringify(messages).length / 4);
export const estimateAnswerTokens = (answer: string) => Math.ceil(answer.length / 4);
