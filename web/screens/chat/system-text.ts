// The system text of a chat request: the tool preamble, the user's own
// system prompt and the time-zone and language line.

export interface PreambleTool {
  name: string;
  description?: string;
}

export interface SystemTextOptions {
  tools: PreambleTool[];
  guardrailsEnabled: boolean;
  systemPrompt?: string;
  timezone?: string;
  languagePreference?: string;
}

const TOOLS_HEADING = "**AVAILABLE TOOLS:**";

export function toolPreamble(tools: PreambleTool[]): string {
  const list = tools.map((tool) => `- ${tool.name}: ${tool.description || "No description"}`);
  return [
    `You are an intelligent AI assistant with access to ${tools.length} powerful tools via MCP (Model Context Protocol). Your goal is to help users by using these tools effectively.`,
    "",
    "**CORE PRINCIPLES:**",
    "",
    "1. **Use Tools Proactively**: When a user asks to perform an action, search, calculate, or retrieve data - USE THE AVAILABLE TOOLS immediately.",
    "",
    "2. **Tool Usage Examples**:",
    '   - "Show me pizza map" → Call show_pizza_map tool',
    '   - "Search flights" → Call search_flights tool',
    '   - "Calculate X" → Look for calculator tool and use it',
    "   - Any action request → Look for matching tool and use it",
    "",
    "3. **Always Present Results**: After calling ANY tool, present the results clearly to the user.",
    "",
    "4. **Be Direct**: Don't ask for clarification when you have the tools to help. Just use them!",
    "",
    "5. **NEVER Make Duplicate Calls**: Call each tool ONLY ONCE per request. Do NOT call the same tool multiple times with the same or similar parameters. If you need to show multiple results, call the tool once and present all results together.",
    "",
    TOOLS_HEADING,
    ...list,
    "",
    "Remember: You have real, functional tools - USE THEM! After calling a tool, ALWAYS show the results to the user clearly. NEVER call the same tool multiple times.",
  ].join("\n");
}

/** The system message's text, or null when the request has none. */
export function buildSystemText(options: SystemTextOptions): string | null {
  const preamble = options.tools.length > 0 ? toolPreamble(options.tools) : null;
  const prompt = options.systemPrompt ?? "";
  const trimmed = prompt.trim();
  let text: string | null;
  if (options.guardrailsEnabled && preamble !== null) {
    text = trimmed === "" ? preamble : preamble.replace(`\n${TOOLS_HEADING}\n`, () => `\n${trimmed}\n\n${TOOLS_HEADING}\n`);
  } else {
    text = trimmed !== "" ? prompt : preamble;
  }
  if (text === null) return null;
  const extras = [
    options.timezone ? `User's timezone: ${options.timezone}.` : null,
    options.languagePreference ? `Reply in ${options.languagePreference}.` : null,
  ].filter((line): line is string => line !== null);
  return extras.length > 0 ? `${text}\n\n${extras.join(" ")}` : text;
}
