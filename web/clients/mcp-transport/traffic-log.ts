// The page's in-memory record of every JSON-RPC exchange, all connections mixed.
// A large part of a message is kept as a capped copy with its size, so a
// thousand large answers never pile up here, nor in the logs screen's rows.
import { create } from "zustand";
import { cutText, utf8Length } from "@/ui/cut-text";
import type { JsonRpcError, TransportType } from "./types";

export const TRAFFIC_LOG_LIMIT = 1000;

export type TrafficDirection = "request" | "response";

export interface TrafficEntry {
  id: string;
  connectionId: string;
  projectName: string;
  projectPath?: string;
  /** The project key of the connection that sent it: what the logs screen scopes by. */
  projectKey?: string;
  transportType: TransportType;
  requestId: string;
  timestamp: string;
  direction: TrafficDirection;
  method: string;
  params?: unknown;
  result?: unknown;
  error?: JsonRpcError;
  durationMs?: number;
}

export type NewTrafficEntry = Omit<TrafficEntry, "id">;

/** JSON characters of one message part (params, result or error) the log keeps. */
export const TRAFFIC_PART_LIMIT = 256 * 1024;

/** What the log keeps of a part larger than the limit: the start of its JSON text, and its whole size. */
export interface CappedCopy {
  capped: true;
  /** UTF-8 bytes of the part's whole JSON text. */
  size: number;
  text: string;
}

export const isCappedCopy = (value: unknown): value is CappedCopy =>
  typeof value === "object" && value !== null && (value as { capped?: unknown }).capped === true && typeof (value as { text?: unknown }).text === "string";

// Counts the JSON text a value makes, roughly and from below, and stops once
// past `budget`: a small part costs one short walk, a large one no more than
// the budget.
function atLeastLength(value: unknown, budget: number): number {
  let count = 0;
  const stack: unknown[] = [value];
  while (stack.length > 0 && count <= budget) {
    const item = stack.pop();
    if (typeof item === "string") count += item.length + 2;
    else if (typeof item === "number" || typeof item === "boolean" || item === null) count += 4;
    else if (Array.isArray(item)) {
      count += 2 + item.length;
      for (let i = item.length - 1; i >= 0; i--) stack.push(item[i]);
    } else if (typeof item === "object" && item !== undefined) {
      for (const [key, member] of Object.entries(item as Record<string, unknown>)) {
        count += key.length + 4;
        stack.push(member);
      }
    }
  }
  return count;
}

/** A part as the log keeps it: itself, or a capped copy when its JSON text passes the limit. */
export function keptPart(value: unknown, limit = TRAFFIC_PART_LIMIT): unknown {
  if (value === undefined || atLeastLength(value, limit) <= limit) return value;
  let text: string;
  try {
    text = JSON.stringify(value) ?? "";
  } catch {
    return value;
  }
  if (text.length <= limit) return value;
  return { capped: true, size: utf8Length(text), text: cutText(text, limit) } satisfies CappedCopy;
}

function capped(entry: TrafficEntry): TrafficEntry {
  const out = { ...entry };
  if ("params" in out) out.params = keptPart(out.params);
  if ("result" in out) out.result = keptPart(out.result);
  if (out.error !== undefined) out.error = keptPart(out.error) as JsonRpcError;
  return out;
}

const isLarge = (entry: NewTrafficEntry) =>
  [entry.params, entry.result, entry.error].some((part) => part !== undefined && atLeastLength(part, TRAFFIC_PART_LIMIT) > TRAFFIC_PART_LIMIT);

// Entries whose large parts are still held whole. The copy is made once the
// page is idle: serialising a large answer would otherwise delay the screen
// that asked for it (a 5,000-tool list is over a megabyte of JSON).
const toCap = new Set<string>();
let capScheduled = false;

function scheduleCapping(): void {
  if (capScheduled) return;
  capScheduled = true;
  const run = () => capLargeParts();
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") window.requestIdleCallback(run, { timeout: 2000 });
  else setTimeout(run, 250);
}

/** Replaces the large parts of the entries logged so far by their capped copies (done by itself once the page is idle). */
export function capLargeParts(): void {
  capScheduled = false;
  if (toCap.size === 0) return;
  const ids = new Set(toCap);
  toCap.clear();
  useTrafficLogStore.setState((state) => ({ entries: state.entries.map((entry) => (ids.has(entry.id) ? capped(entry) : entry)) }));
}

interface TrafficLogState {
  entries: TrafficEntry[];
  addEntry: (entry: NewTrafficEntry) => void;
  clear: () => void;
}

// One sequence for the page's lifetime: clearing the log does not restart it,
// so ids stay unique even across clears within one millisecond.
let sequence = 0;

export const useTrafficLogStore = create<TrafficLogState>()((set) => ({
  entries: [],
  addEntry: (entry) => {
    sequence += 1;
    const stamped: TrafficEntry = { ...entry, id: `tl_${Date.now()}_${sequence}` };
    if (isLarge(entry)) {
      toCap.add(stamped.id);
      scheduleCapping();
    }
    set((state) => {
      const entries = [...state.entries, stamped];
      return { entries: entries.length > TRAFFIC_LOG_LIMIT ? entries.slice(-TRAFFIC_LOG_LIMIT) : entries };
    });
  },
  clear: () => {
    toCap.clear();
    set({ entries: [] });
  },
}));
