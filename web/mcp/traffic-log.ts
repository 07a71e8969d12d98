// The page's in-memory record of every JSON-RPC exchange, all connections mixed.
import { create } from "zustand";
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
    set((state) => {
      const entries = [...state.entries, stamped];
      return { entries: entries.length > TRAFFIC_LOG_LIMIT ? entries.slice(-TRAFFIC_LOG_LIMIT) : entries };
    });
  },
  clear: () => set({ entries: [] }),
}));
