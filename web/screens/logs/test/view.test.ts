import { describe, expect, it } from "vitest";
import type { TrafficEntry } from "@/clients/mcp";
import {
  buildViewList,
  downloadFileName,
  effectiveTab,
  emptyTitle,
  entryPayload,
  isHttpMode,
  levelBadge,
  rowBorderClass,
  scopeCounts,
  searchableText,
  serverViewEntry,
  type ServerLogLine,
  type ViewOptions,
} from "../view";

const at = (s: number) => `2026-03-02T09:00:${String(s).padStart(2, "0")}.000Z`;
const lines: ServerLogLine[] = [
  { timestamp: at(1), level: "info", message: "listening on 3000", project_path: "/p/a", project_name: "a" },
  { timestamp: at(3), level: "error", message: "TypeError: boom", project_path: "/p/b" },
  { timestamp: at(5), level: "warn", message: "deprecated thing" },
  { timestamp: "", level: "warning", message: "structured, no time" },
];
const traffic: TrafficEntry[] = [
  { id: "tl_1_1", connectionId: "c1", projectName: "project", projectPath: "/p/a", transportType: "stdio", requestId: "r1", timestamp: at(2), direction: "request", method: "tools/list", params: {} },
  { id: "tl_1_2", connectionId: "c1", projectName: "project", projectPath: "/p/a", transportType: "stdio", requestId: "r1", timestamp: at(4), direction: "response", method: "tools/list", result: { tools: [{ name: "weather" }] }, durationMs: 7 },
  { id: "tl_1_3", connectionId: "c2", projectName: "srv", transportType: "http", requestId: "r2", timestamp: at(6), direction: "response", method: "ping", error: { code: -1, message: "nope" }, durationMs: 3 },
];
const base: ViewOptions = { tab: "all", level: "all", direction: "all", project: "all", search: "", isAllMode: false, activeProjectPath: null };
const ids = (o: Partial<ViewOptions>) => buildViewList(lines, traffic, { ...base, ...o }).map((e) => e.id);

describe("view list", () => {
  it("numbers server lines from the first one still held, so a row keeps its id as older lines go", () => {
    const kept = buildViewList(lines.slice(2), [], { ...base, tab: "server" }, 2).map((e) => e.id);
    expect(kept).toEqual(["srv_2", "srv_3"]);
  });

  it.each<[string, Partial<ViewOptions>, string[]]>([
    ["all, by time; an undated line stays where it arrived", {}, ["srv_0", "tl_1_1", "srv_1", "tl_1_2", "srv_2", "srv_3", "tl_1_3"]],
    ["server tab", { tab: "server" }, ["srv_0", "srv_1", "srv_2", "srv_3"]],
    ["traffic tab", { tab: "traffic" }, ["tl_1_1", "tl_1_2", "tl_1_3"]],
    ["server tab, level error: only error lines", { tab: "server", level: "error" }, ["srv_1"]],
    ["all tab, level error keeps all traffic", { level: "error" }, ["tl_1_1", "srv_1", "tl_1_2", "tl_1_3"]],
    ["a record's own level is not folded into warn", { tab: "server", level: "warn" }, ["srv_2"]],
    ["direction responses keeps server lines", { direction: "response" }, ["srv_0", "srv_1", "tl_1_2", "srv_2", "srv_3", "tl_1_3"]],
    ["single project: own path or none", { activeProjectPath: "/p/a" }, ["srv_0", "tl_1_1", "tl_1_2", "srv_2", "srv_3", "tl_1_3"]],
    ["all-projects, a project filter drops lines without a path", { isAllMode: true, project: "/p/b", activeProjectPath: "/p/a" }, ["srv_1"]],
    ["all-projects without a filter keeps everything", { isAllMode: true, activeProjectPath: "/p/a" }, ["srv_0", "tl_1_1", "srv_1", "tl_1_2", "srv_2", "srv_3", "tl_1_3"]],
    ["search in result JSON, any case, blanks ignored", { search: "  WEATHER " }, ["tl_1_2"]],
    ["search in project name", { search: "srv" }, ["tl_1_3"]],
    ["search in error JSON", { search: "nope" }, ["tl_1_3"]],
    ["search never matches a missing field's 'undefined'", { search: "undefined" }, []],
  ])("%s", (_name, options, expected) => {
    expect(ids(options)).toEqual(expected);
  });

  it("search text skips absent fields", () => {
    expect(searchableText(serverViewEntry(lines[2], 2))).toBe("deprecated thing warn");
  });

  it("HTTP mode: only outside all-projects mode, a type-less project counts as zandor", () => {
    expect(isHttpMode(false, { connectionType: "http" })).toBe(true);
    expect(isHttpMode(true, { connectionType: "http" })).toBe(false);
    expect(isHttpMode(false, {})).toBe(false);
    expect(isHttpMode(false, null)).toBe(false);
    expect([effectiveTab("server", true), effectiveTab("all", true), effectiveTab("server", false)]).toEqual(["traffic", "all", "server"]);
  });

  it.each<[string, string]>([
    ["error", "border-l-red-500"],
    ["warn", "border-l-amber-500"],
    ["info", "border-l-violet-500"],
    ["warning", "border-l-violet-500"],
  ])("server border for %s", (level, cls) => {
    expect(rowBorderClass({ id: "x", source: "server", timestamp: "", level })).toBe(cls);
  });

  it("traffic borders and level badges", () => {
    const [req, res, failed] = buildViewList([], traffic, { ...base, tab: "traffic" });
    expect([rowBorderClass(req), rowBorderClass(res), rowBorderClass(failed)]).toEqual(["border-l-emerald-500", "border-l-blue-500", "border-l-red-500"]);
    expect(["error", "warn", "debug", "info", "warning"].map((l) => levelBadge(l))).toEqual([
      { text: "ERROR", className: "text-red-500" },
      { text: "WARN", className: "text-amber-500" },
      { text: "DEBUG", className: "text-blue-500" },
      { text: "INFO", className: "text-muted-foreground" },
      { text: "WARNING", className: "text-muted-foreground" },
    ]);
  });

  it("copy payloads", () => {
    const [req, res] = buildViewList([], traffic, { ...base, tab: "traffic" });
    expect(JSON.parse(entryPayload(req))).toEqual({ method: "tools/list", params: {} });
    expect(JSON.parse(entryPayload(res))).toEqual({ method: "tools/list", result: { tools: [{ name: "weather" }] } });
    expect(entryPayload(serverViewEntry(lines[1], 1))).toBe('"TypeError: boom"');
  });

  it("download name from a fixed clock", () => {
    expect(downloadFileName(new Date(Date.UTC(2026, 2, 2, 9, 5, 7, 450)))).toBe("lumbra-logs-2026-03-02T09:05:07.json");
  });
});

describe("traffic scoped by the key of the connection that sent it", () => {
  const exchange = (id: string, projectKey: string, extra: Partial<TrafficEntry> = {}): TrafficEntry => ({
    id,
    connectionId: `conn-${id}`,
    projectName: "srv",
    projectKey,
    transportType: "stdio",
    requestId: id,
    timestamp: at(Number(id.slice(1))),
    direction: "request",
    method: "tools/list",
    ...extra,
  });
  const mixed = [
    exchange("t1", "/p/a", { projectPath: "/p/a", projectName: "project" }),
    exchange("t2", "stdio://one"),
    exchange("t3", "http://two", { transportType: "http" }),
  ];
  const unscopedLine: ServerLogLine = { timestamp: at(9), level: "info", message: "no folder" };
  const scoped = (o: Partial<ViewOptions>) => buildViewList([unscopedLine], mixed, { ...base, ...o }).map((e) => e.id);

  it.each<[string, Partial<ViewOptions>, string[]]>([
    ["a framework project's tab", { activeProjectPath: "/p/a" }, ["t1", "srv_0"]],
    ["a stdio server without a folder", { activeProjectPath: "stdio://one" }, ["t2", "srv_0"]],
    ["an HTTP server", { activeProjectPath: "http://two" }, ["t3", "srv_0"]],
    ["all-projects, filtered to one server", { isAllMode: true, project: "stdio://one" }, ["t2"]],
    ["all-projects, unfiltered", { isAllMode: true }, ["t1", "t2", "t3", "srv_0"]],
  ])("%s", (_name, options, expected) => {
    expect(scoped(options)).toEqual(expected);
  });

  it.each<[string, Partial<ViewOptions>, { server: number; traffic: number }]>([
    ["the counters of an HTTP tab count its own exchanges", { activeProjectPath: "http://two" }, { server: 1, traffic: 1 }],
    ["of a framework project's tab", { activeProjectPath: "/p/a" }, { server: 1, traffic: 1 }],
    ["in all-projects mode, of the chosen project", { isAllMode: true, project: "stdio://one" }, { server: 0, traffic: 1 }],
    ["in all-projects mode, of all of them", { isAllMode: true }, { server: 1, traffic: 3 }],
  ])("%s", (_name, options, expected) => {
    // Tab, level, direction and search filters narrow the rows, not the counters.
    expect(scopeCounts([unscopedLine], mixed, { ...base, tab: "server", level: "error", search: "zzz", ...options })).toEqual(expected);
  });
});

describe("the empty list's heading", () => {
  it.each([
    ["nothing held, nothing filtered", "", false, "No logs yet"],
    ["a search that matches nothing", "  greet  ", false, 'No logs match "greet"'],
    ["a search with filters too", "greet", true, 'No logs match "greet"'],
    ["filters that hide every line", "", true, "No logs match the filters"],
    ["a search of blanks is none", "   ", false, "No logs yet"],
  ])("%s", (_name, search, filteredOut, title) => {
    expect(emptyTitle(search, filteredOut)).toBe(title);
  });
});
