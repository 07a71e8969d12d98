// The logs screen's view list: server lines and traffic entries merged,
// scoped, sorted and filtered. Pure functions, no React.
import type { JsonRpcError } from "@/clients/mcp";
import type { TrafficDirection, TrafficEntry } from "@/clients/mcp-transport/traffic-log";
import { connectionTypeOf, type ProjectRecord } from "@/stores/projects";
import { localTimeOf } from "@/ui/local-time";

/** A native log entry as the screen keeps it. */
export interface ServerLogLine {
  timestamp: string;
  level: string;
  message: string;
  project_path?: string;
  project_name?: string;
}

export type LogTab = "all" | "server" | "traffic";
export type LevelFilter = "all" | "info" | "warn" | "error" | "debug";
export type DirectionFilter = "all" | TrafficDirection;

export interface LogViewEntry {
  id: string;
  source: "server" | "traffic";
  timestamp: string;
  level?: string;
  message?: string;
  projectName?: string;
  projectPath?: string;
  /** Traffic only: the project key of the connection that sent it. */
  projectKey?: string;
  direction?: TrafficDirection;
  method?: string;
  params?: unknown;
  result?: unknown;
  error?: JsonRpcError;
  transportType?: string;
  durationMs?: number;
  requestId?: string;
  connectionId?: string;
}

export interface ViewOptions {
  tab: LogTab;
  level: LevelFilter;
  direction: DirectionFilter;
  /** "all" or a project path (all-projects mode only). */
  project: string;
  search: string;
  isAllMode: boolean;
  /** The active tab's project path, or null. */
  activeProjectPath: string | null;
}

/** Outside all-projects mode, an HTTP project has no server lines to show. */
export function isHttpMode(isAllMode: boolean, activeProject: Pick<ProjectRecord, "connectionType"> | null): boolean {
  return !isAllMode && activeProject !== null && connectionTypeOf(activeProject) === "http";
}

export function effectiveTab(tab: LogTab, httpMode: boolean): LogTab {
  return httpMode && tab === "server" ? "traffic" : tab;
}

export function serverViewEntry(line: ServerLogLine, position: number): LogViewEntry {
  const entry: LogViewEntry = {
    id: `srv_${position}`,
    source: "server",
    timestamp: line.timestamp,
    level: line.level,
    message: line.message,
  };
  if (line.project_name !== undefined) entry.projectName = line.project_name;
  if (line.project_path !== undefined) entry.projectPath = line.project_path;
  return entry;
}

export function trafficViewEntry(traffic: TrafficEntry): LogViewEntry {
  const entry: LogViewEntry = {
    id: traffic.id,
    source: "traffic",
    timestamp: traffic.timestamp,
    projectName: traffic.projectName,
    direction: traffic.direction,
    method: traffic.method,
    transportType: traffic.transportType,
    requestId: traffic.requestId,
    connectionId: traffic.connectionId,
  };
  if (traffic.projectPath !== undefined) entry.projectPath = traffic.projectPath;
  if (traffic.projectKey !== undefined) entry.projectKey = traffic.projectKey;
  if ("params" in traffic) entry.params = traffic.params;
  if ("result" in traffic) entry.result = traffic.result;
  if (traffic.error !== undefined) entry.error = traffic.error;
  if (traffic.durationMs !== undefined) entry.durationMs = traffic.durationMs;
  return entry;
}

/**
 * The project a row belongs to: an exchange by the key of its connection (a
 * working folder is known only for some stdio servers), a server line by the
 * folder the native side gave it.
 */
function scopeOf(entry: LogViewEntry): string | undefined {
  return entry.source === "traffic" ? (entry.projectKey ?? entry.projectPath) : entry.projectPath;
}

type ScopeOptions = Pick<ViewOptions, "isAllMode" | "project" | "activeProjectPath">;

function scopeHolds(scope: string | undefined, options: ScopeOptions): boolean {
  if (options.isAllMode) return options.project === "all" || scope === options.project;
  if (options.activeProjectPath) return scope === undefined || scope === options.activeProjectPath;
  return true;
}

const inScope = (entry: LogViewEntry, options: ScopeOptions) => scopeHolds(scopeOf(entry), options);

export interface ScopeCounts {
  server: number;
  traffic: number;
}

/**
 * What the counters show: the server lines and exchanges of the project in
 * view (the active tab's, or the chosen one in all-projects mode), before the
 * tab, level, direction and search filters.
 */
export function scopeCounts(lines: ServerLogLine[], traffic: TrafficEntry[], options: ScopeOptions): ScopeCounts {
  let server = 0;
  for (const line of lines) if (scopeHolds(line.project_path, options)) server += 1;
  let exchanges = 0;
  for (const entry of traffic) if (scopeHolds(entry.projectKey ?? entry.projectPath, options)) exchanges += 1;
  return { server, traffic: exchanges };
}

function jsonText(value: unknown): string | undefined {
  if (value === undefined) return undefined;
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

/** The text a search looks in; absent fields add nothing (no "undefined"). */
export function searchableText(entry: LogViewEntry): string {
  return [
    entry.method,
    entry.message,
    entry.level,
    entry.direction,
    entry.projectName,
    jsonText(entry.params),
    jsonText(entry.result),
    jsonText(entry.error),
  ]
    .filter((part): part is string => typeof part === "string")
    .join(" ")
    .toLowerCase();
}

// The list is rebuilt at every poll that brings lines and at every exchange,
// thousands of rows a few times a second: each row's entry, parsed time and
// search text are made once per line or exchange and kept while it is held.
interface Held {
  entry: LogViewEntry;
  /** `Date.parse` of its timestamp: NaN for a text that is not a date. */
  time: number;
  position: number;
  searchable?: string;
}
const heldLines = new WeakMap<ServerLogLine, Held>();
const heldExchanges = new WeakMap<TrafficEntry, Held>();

function heldLine(line: ServerLogLine, position: number): Held {
  let held = heldLines.get(line);
  if (!held || held.position !== position) {
    held = { entry: serverViewEntry(line, position), time: Date.parse(line.timestamp), position };
    heldLines.set(line, held);
  }
  return held;
}

function heldExchange(traffic: TrafficEntry): Held {
  let held = heldExchanges.get(traffic);
  if (!held) {
    held = { entry: trafficViewEntry(traffic), time: Date.parse(traffic.timestamp), position: 0 };
    heldExchanges.set(traffic, held);
  }
  return held;
}

function searchableOf(held: Held): string {
  held.searchable ??= searchableText(held.entry);
  return held.searchable;
}

/**
 * Sort keys by time. Structured server records may carry an empty or odd
 * timestamp; such a line keeps the time of the line read before it, so it
 * stays where it arrived instead of jumping to either end.
 */
function pushKeyed(rows: Held[], keys: number[], from: Held[]): void {
  let last = 0;
  for (const held of from) {
    if (Number.isFinite(held.time)) last = held.time;
    rows.push(held);
    keys.push(last);
  }
}

/** `firstPosition` is the position of `lines[0]`: lines dropped from the front keep the ids of those after them. */
export function buildViewList(lines: ServerLogLine[], traffic: TrafficEntry[], options: ViewOptions, firstPosition = 0): LogViewEntry[] {
  const rows: Held[] = [];
  const keys: number[] = [];
  if (options.tab !== "traffic") pushKeyed(rows, keys, lines.map((line, i) => heldLine(line, firstPosition + i)));
  if (options.tab !== "server") pushKeyed(rows, keys, traffic.map(heldExchange));
  // Array sort is stable: equal times keep their arrival order.
  const order = rows.map((_, i) => i).filter((i) => inScope(rows[i].entry, options));
  order.sort((a, b) => keys[a] - keys[b]);

  const needle = options.search.trim().toLowerCase();
  const shown: LogViewEntry[] = [];
  for (const i of order) {
    const { entry } = rows[i];
    if (options.level !== "all" && entry.source === "server" && entry.level !== options.level) continue;
    if (options.direction !== "all" && entry.source === "traffic" && entry.direction !== options.direction) continue;
    if (needle !== "" && !searchableOf(rows[i]).includes(needle)) continue;
    shown.push(entry);
  }
  return shown;
}

/** What a row's copy button copies. */
export function entryPayload(entry: LogViewEntry): string {
  if (entry.source === "server") return JSON.stringify(entry.message ?? "", null, 2);
  if (entry.direction === "request") return JSON.stringify({ method: entry.method, params: entry.params }, null, 2);
  return JSON.stringify({ method: entry.method, result: entry.result, error: entry.error }, null, 2);
}

export function exportText(entries: LogViewEntry[]): string {
  return JSON.stringify(entries, null, 2);
}

export function downloadFileName(now: Date): string {
  return `lumbra-logs-${now.toISOString().slice(0, 19)}.json`;
}

export function rowBorderClass(entry: LogViewEntry): string {
  if (entry.source === "server") {
    if (entry.level === "error") return "border-l-red-500";
    if (entry.level === "warn") return "border-l-amber-500";
    return "border-l-violet-500";
  }
  if (entry.direction === "request") return "border-l-emerald-500";
  return entry.error ? "border-l-red-500" : "border-l-blue-500";
}

export function levelBadge(level: string | undefined): { text: string; className: string } {
  const text = (level ?? "").toUpperCase();
  if (level === "error") return { text, className: "text-red-500" };
  if (level === "warn") return { text, className: "text-amber-500" };
  if (level === "debug") return { text, className: "text-blue-500" };
  return { text, className: "text-muted-foreground" };
}

/** Local time of an ISO timestamp; a text that is not a date shows as it is. */
export function localTime(timestamp: string): string {
  const parsed = Date.parse(timestamp);
  return Number.isFinite(parsed) ? localTimeOf(parsed) : timestamp;
}

/**
 * The heading of an empty list: "No logs yet" only while nothing is filtered
 * out; a search or filter that matches nothing says so.
 */
export function emptyTitle(search: string, filteredOut: boolean): string {
  const text = search.trim();
  if (text !== "") return `No logs match "${text}"`;
  return filteredOut ? "No logs match the filters" : "No logs yet";
}

export function emptyHint(tab: LogTab): string {
  if (tab === "server") return "Server logs will appear as they are generated";
  if (tab === "traffic") return "MCP traffic will appear when requests are made";
  return "Logs and traffic will appear here";
}
