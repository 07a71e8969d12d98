// The customisation sidebar's plain rules: the choice lists, the labels its
// entries show, the custom frame size, and the chat history's items.
import type { ChatHistoryEntry } from "@/clients/gateway/types";
import type { CursorCapabilities } from "@/stores/lumbra/chat-settings";
import type { ChatTab } from "../chat-tabs";

export const LANGUAGES: readonly [string, string][] = [
  ["en", "English (US)"],
  ["es", "Spanish"],
  ["fr", "French"],
  ["de", "German"],
  ["zh", "Chinese (Simplified)"],
  ["ja", "Japanese"],
  ["hi", "Hindi"],
  ["pt", "Portuguese"],
];

export const TIMEZONES: readonly [string, string][] = [
  ["UTC", "UTC"],
  ["America/New_York", "Eastern (US)"],
  ["America/Chicago", "Central (US)"],
  ["America/Denver", "Mountain (US)"],
  ["America/Los_Angeles", "Pacific (US)"],
  ["America/Toronto", "Eastern (Canada)"],
  ["America/Vancouver", "Pacific (Canada)"],
  ["Europe/London", "London"],
  ["Europe/Paris", "Paris"],
  ["Europe/Berlin", "Berlin"],
  ["Europe/Moscow", "Moscow"],
  ["Asia/Kolkata", "India (IST)"],
  ["Asia/Dubai", "Dubai"],
  ["Asia/Singapore", "Singapore"],
  ["Asia/Shanghai", "China"],
  ["Asia/Tokyo", "Tokyo"],
  ["Australia/Sydney", "Sydney"],
];

export type ViewDimension = "desktop" | "tablet" | "mobile" | "custom";
export interface FrameSize {
  width: number;
  height: number;
}

export const DEVICES: readonly { id: ViewDimension; label: string; detail: string }[] = [
  { id: "desktop", label: "Desktop", detail: "Responsive" },
  { id: "tablet", label: "Tablet", detail: "768 x 1024" },
  { id: "mobile", label: "Mobile", detail: "375 x 812" },
  { id: "custom", label: "Custom", detail: "" },
];

export const DEFAULT_CUSTOM_SIZE: FrameSize = { width: 1024, height: 768 };
export const MIN_FRAME = 320;
export const MAX_FRAME = 2048;
/** Frames narrower than this get the full-width compact layout. */
export const NARROW_FRAME = 501;

/** The label sent as the reply language; a code the list lacks is sent as it is. */
export function languageLabel(code: string): string {
  return LANGUAGES.find(([c]) => c === code)?.[1] ?? code;
}

export function timezoneLabel(zone: string): string {
  return TIMEZONES.find(([id]) => id === zone)?.[1] ?? zone;
}

export function cursorLabel({ hover, touch }: CursorCapabilities): string {
  if (hover && touch) return "Hover + Touch";
  if (hover) return "Hover";
  if (touch) return "Touch";
  return "None";
}

/** A size field's text as a number: what is not a number reads as the default. */
export function parseSizeField(text: string, fallback: number): number {
  const value = text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(value) ? value : fallback;
}

export function clampFrameSize(size: FrameSize): FrameSize {
  const clamp = (v: number) => Math.min(MAX_FRAME, Math.max(MIN_FRAME, Math.round(v)));
  return { width: clamp(size.width), height: clamp(size.height) };
}

/** The frame the chat is shown in, or null for the window itself. */
export function frameSize(dimension: ViewDimension, custom: FrameSize): FrameSize | null {
  if (dimension === "tablet") return { width: 768, height: 1024 };
  if (dimension === "mobile") return { width: 375, height: 812 };
  if (dimension === "custom") return custom;
  return null;
}

export type HistoryStatus = ChatHistoryEntry["status"];
export interface HistoryItem {
  id: string;
  title: string;
  status: HistoryStatus;
  time: number;
}

/**
 * The history's items: the gateway's list when it gave one (the active tab
 * counts as a success, an item without status as an error), else the local
 * tabs. `gateway` holds the raw statuses; an empty string means none was sent.
 */
export function historyItems(
  gateway: { id: string; title: string; status?: string | null; createdAt: number }[] | null,
  tabs: ChatTab[],
  activeTabId: string | null,
): HistoryItem[] {
  const known: HistoryStatus[] = ["success", "warning", "error", "neutral"];
  if (gateway) {
    return gateway.map((entry) => ({
      id: entry.id,
      title: entry.title,
      time: entry.createdAt,
      status:
        entry.id === activeTabId ? "success" : known.includes(entry.status as HistoryStatus) ? (entry.status as HistoryStatus) : "error",
    }));
  }
  return tabs.map((tab) => ({
    id: tab.id,
    title: tab.name,
    status: tab.id === activeTabId ? "success" : "error",
    time: tab.lastMessageAt || tab.createdAt,
  }));
}

/** Items matching the search (title or id, any case), newest first. */
export function visibleHistory(items: HistoryItem[], search: string): HistoryItem[] {
  const needle = search.trim().toLowerCase();
  return items
    .filter((item) => !needle || item.title.toLowerCase().includes(needle) || item.id.toLowerCase().includes(needle))
    .sort((a, b) => b.time - a.time);
}

export function historyIdText(id: string): string {
  const bare = id.startsWith("chat_") ? id.slice(5) : id;
  return bare.length > 8 ? `${bare.slice(0, 8)}…` : bare;
}

export function ageText(time: number, now: number = Date.now()): string {
  const minutes = Math.floor((now - time) / 60000);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `${minutes} ${minutes === 1 ? "min" : "mins"} ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ${hours === 1 ? "hour" : "hours"} ago`;
  const days = Math.floor(hours / 24);
  if (days === 1) return "Yesterday";
  if (days < 7) return `${days} days ago`;
  return new Date(time).toLocaleDateString();
}
