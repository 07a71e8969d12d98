// How tasks are shown: status labels and colours, relative times, result text.
import { localDateOf } from "@/ui/local-time";

export interface StatusLook {
  label: string;
  /** Classes for the text, background and border. */
  classes: string;
}

const LOOKS: Record<string, StatusLook> = {
  working: { label: "Working", classes: "text-amber-500 bg-amber-500/10 border-amber-500/30" },
  input_required: { label: "Input Required", classes: "text-blue-500 bg-blue-500/10 border-blue-500/30" },
  completed: { label: "Completed", classes: "text-emerald-500 bg-emerald-500/10 border-emerald-500/30" },
  failed: { label: "Failed", classes: "text-rose-500 bg-rose-500/10 border-rose-500/30" },
  cancelled: { label: "Cancelled", classes: "text-muted-foreground bg-muted border-border" },
  unknown: { label: "Unknown", classes: "text-muted-foreground bg-muted border-border" },
};

export function statusLook(status: string): StatusLook {
  return LOOKS[status] ?? { label: status, classes: "text-muted-foreground bg-muted border-border" };
}

/** "—", then seconds, minutes and hours ago (rounded down), then the locale's date. */
export function relativeTime(timestamp: string | undefined | null, now: number = Date.now()): string {
  if (!timestamp) return "—";
  const at = Date.parse(timestamp);
  if (Number.isNaN(at)) return "—";
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return `${Math.max(0, seconds)}s ago`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return localDateOf(at);
}

/** The text of a completed task's result: the first content text, a string result, or indented JSON. */
export function resultText(result: unknown): string {
  const content = (result as { content?: unknown } | null)?.content;
  const first = Array.isArray(content) ? (content[0] as { text?: unknown } | undefined) : undefined;
  if (first && typeof first.text === "string") return first.text;
  if (typeof result === "string") return result;
  return JSON.stringify(result, null, 2) ?? String(result);
}

export const isPreformatted = (text: string) => text.startsWith("{") || text.startsWith("[");
