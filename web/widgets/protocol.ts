// The messages between the page and a widget frame, and the pure rules behind them.
import type { WidgetTheme } from "./document";

export const MSG = {
  inject: "ZANDOR_INJECT_OPENAI",
  toolOutput: "toolOutput",
  themeChange: "ZANDOR_THEME_CHANGE",
  rpcResponse: "ZANDOR_WIDGET_RPC_RESPONSE",
  ready: "ZANDOR_WIDGET_READY",
  resize: "ZANDOR_WIDGET_RESIZE",
  error: "ZANDOR_WIDGET_ERROR",
  rpc: "ZANDOR_WIDGET_RPC",
} as const;

export const WIDGET_TOOL_CALL_COMPLETE = "widget-tool-call-complete";

export const MIN_HEIGHT = 50;
export const MAX_HEIGHT = 2000;
export const INITIAL_HEIGHT = 100;
/** A widget server page reports a little more than it needs; this much is taken off. */
export const SERVER_FRAME_ALLOWANCE = 16;

/** The frame height for a size report, or null when the report is not a height. */
export function clampHeight(height: unknown, fromWidgetServer: boolean): number | null {
  if (typeof height !== "number" || !Number.isFinite(height) || height <= 0) return null;
  const wanted = fromWidgetServer ? Math.max(MIN_HEIGHT, height - SERVER_FRAME_ALLOWANCE) : height;
  return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, wanted));
}

export type DeviceType = "mobile" | "tablet" | "desktop";

export function deviceTypeFor(width: number): DeviceType {
  if (width <= 768) return "mobile";
  if (width <= 1024) return "tablet";
  return "desktop";
}

export interface PageEnvironment {
  width: number;
  hover: boolean;
  touch: boolean;
  language?: string;
}

export function currentEnvironment(): PageEnvironment {
  const media = (query: string) => {
    try {
      return typeof window.matchMedia === "function" && window.matchMedia(query).matches;
    } catch {
      return false;
    }
  };
  return {
    width: window.innerWidth,
    hover: media("(hover: hover)"),
    touch: media("(pointer: coarse)"),
    language: typeof navigator !== "undefined" ? navigator.language : undefined,
  };
}

/** The full widget context sent with "ZANDOR_INJECT_OPENAI" (`maxHeight` is left out on purpose). */
export function widgetContext(data: unknown, theme: WidgetTheme, env: PageEnvironment) {
  return {
    toolInput: {},
    toolOutput: data,
    toolResponseMetadata: null,
    widgetState: null,
    theme,
    locale: env.language || "en-US",
    userAgent: { device: { type: deviceTypeFor(env.width) }, capabilities: { hover: env.hover, touch: env.touch } },
    displayMode: "inline",
    safeArea: { insets: { top: 0, bottom: 0, left: 0, right: 0 } },
  };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** A tool result as a widget's callTool sees it: the text and the structured result. */
export function shapeToolResult(result: unknown): { result: string; structuredContent: unknown } {
  const content = isObject(result) && Array.isArray(result.content) ? result.content : null;
  const first = content?.[0];
  if (isObject(first) && typeof first.text === "string") {
    const text = first.text;
    let structured: unknown;
    try {
      const parsed: unknown = JSON.parse(text);
      structured = isObject(parsed) && "success" in parsed && "data" in parsed ? parsed.data : parsed;
    } catch {
      structured = { content: text };
    }
    return { result: text, structuredContent: structured };
  }
  return { result: JSON.stringify(result) ?? String(result), structuredContent: result };
}

/** Only web pages leave the window; anything else (javascript:, file:, the app's own scheme) is refused. */
export function externalUrl(value: unknown): string | null {
  const href = isObject(value) ? value.href : undefined;
  if (typeof href !== "string") return null;
  try {
    const url = new URL(href);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}
