// The chat settings the store keeps, with their storage keys and the rules
// by which stored texts are read back.

export const DEFAULT_SYSTEM_PROMPT = "You are a helpful assistant with access to MCP tools.";
export const DEFAULT_TEMPERATURE = 0.7;

export const CHAT_KEYS = {
  guardrailsEnabled: "chat_guardrails_enabled",
  chatSystemPrompt: "chat_system_prompt",
  chatTemperature: "chat_temperature",
  chatToolApproval: "chat_tool_approval",
  chatTimezone: "chat_timezone",
  renderUiWidgets: "chat_render_ui_widgets",
  renderTextResponse: "chat_render_text_response",
  strictMode: "chat_strict_mode",
  cursorHover: "chat_cursor_hover",
  cursorTouch: "chat_cursor_touch",
  legacyCursorMode: "chat_cursor_input_mode",
} as const;

export type StrictMode = "strict" | "permissive";

export interface CursorCapabilities {
  hover: boolean;
  touch: boolean;
}

export interface ChatSettings {
  guardrailsEnabled: boolean;
  chatSystemPrompt: string;
  chatTemperature: number;
  chatToolApproval: boolean;
  chatTimezone: string;
  renderUiWidgets: boolean;
  renderTextResponse: boolean;
  strictMode: StrictMode;
  cursorCapabilities: CursorCapabilities;
}

export function clampTemperature(value: number): number {
  if (!Number.isFinite(value)) return DEFAULT_TEMPERATURE;
  return Math.min(2, Math.max(0, value));
}

export function browserTimezone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

export function defaultChatSettings(): ChatSettings {
  return {
    guardrailsEnabled: true,
    chatSystemPrompt: DEFAULT_SYSTEM_PROMPT,
    chatTemperature: DEFAULT_TEMPERATURE,
    chatToolApproval: false,
    chatTimezone: "UTC",
    renderUiWidgets: true,
    renderTextResponse: true,
    strictMode: "strict",
    cursorCapabilities: { hover: true, touch: false },
  };
}

/** Reads the settings back from storage; `read` answers null for a missing key. */
export function readChatSettings(read: (key: string) => string | null): ChatSettings {
  const temperature = read(CHAT_KEYS.chatTemperature);
  const hover = read(CHAT_KEYS.cursorHover);
  const touch = read(CHAT_KEYS.cursorTouch);
  const legacyTouch = (hover === null || touch === null) && read(CHAT_KEYS.legacyCursorMode) === "touch";
  return {
    guardrailsEnabled: read(CHAT_KEYS.guardrailsEnabled) !== "false",
    chatSystemPrompt: read(CHAT_KEYS.chatSystemPrompt) ?? DEFAULT_SYSTEM_PROMPT,
    chatTemperature:
      temperature === null || temperature.trim() === "" ? DEFAULT_TEMPERATURE : clampTemperature(Number(temperature)),
    chatToolApproval: read(CHAT_KEYS.chatToolApproval) === "true",
    chatTimezone: read(CHAT_KEYS.chatTimezone) || browserTimezone(),
    renderUiWidgets: read(CHAT_KEYS.renderUiWidgets) !== "false",
    renderTextResponse: read(CHAT_KEYS.renderTextResponse) !== "false",
    strictMode: read(CHAT_KEYS.strictMode) === "permissive" ? "permissive" : "strict",
    cursorCapabilities: legacyTouch
      ? { hover: false, touch: true }
      : { hover: hover === null ? true : hover === "true", touch: touch === null ? false : touch === "true" },
  };
}
