"use client";

// The logs screen: server standard-error lines polled from the native store,
// merged with the page's MCP traffic, with filters, live follow and export.
import { Check, ChevronsDown, Copy, Download, Pause, Play, Trash } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Virtualizer } from "@tanstack/react-virtual";
import { VirtualRows } from "@/ui/VirtualRows";
import { PROJECT_SWITCHED_EVENT, useTrafficLogStore } from "@/clients/mcp";
import { invoke } from "@/native";
import { connectionTypeOf, useProjectStore } from "@/stores/projects";
import { LogReader, POLL_INTERVAL_MS, type LogReaderState } from "./reader";
import { LogRow } from "./LogRow";
import {
  buildViewList,
  downloadFileName,
  effectiveTab,
  emptyHint,
  emptyTitle,
  exportText,
  isHttpMode,
  scopeCounts,
  type DirectionFilter,
  type LevelFilter,
  type LogTab,
} from "./view";

const COPIED_MS = 1500;
const TABS: Array<[LogTab, string]> = [
  ["all", "All"],
  ["server", "Server Logs"],
  ["traffic", "Traffic"],
];
const LEVELS: Array<[LevelFilter, string]> = [
  ["all", "All Levels"],
  ["info", "Info"],
  ["warn", "Warn"],
  ["error", "Error"],
  ["debug", "Debug"],
];
const DIRECTIONS: Array<[DirectionFilter, string]> = [
  ["all", "All Directions"],
  ["request", "Requests"],
  ["response", "Responses"],
];

function newReader(): LogReader {
  return new LogReader({
    invoke: () => invoke,
    projectNameFor: (path) => useProjectStore.getState().getTabByProjectPath(path)?.project.name,
  });
}

function offerDownload(text: string, name: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // Revoked a little later: some engines read the blob after click() returns.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function LogsScreen() {
  const traffic = useTrafficLogStore((s) => s.entries);
  const activeProject = useProjectStore((s) => s.tabs.find((tab) => tab.id === s.activeTabId)?.project ?? null);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const tabs = useProjectStore((s) => s.tabs);
  const connectedTabs = useMemo(() => tabs.filter((tab) => tab.isConnected), [tabs]);
  const httpMode = isHttpMode(isAllMode, activeProject);

  const [reader] = useState(newReader);
  const [logState, setLogState] = useState<LogReaderState>(reader.snapshot);
  useEffect(() => reader.subscribe(setLogState), [reader]);

  const [live, setLive] = useState(true);
  const [tab, setTab] = useState<LogTab>(() => (httpMode ? "traffic" : "all"));
  const [search, setSearch] = useState("");
  const [level, setLevel] = useState<LevelFilter>("all");
  const [direction, setDirection] = useState<DirectionFilter>("all");
  const [project, setProject] = useState("all");
  const [autoScroll, setAutoScroll] = useState(true);
  const [copied, setCopied] = useState(false);
  const listRef = useRef<HTMLDivElement | null>(null);

  const shownTab = effectiveTab(tab, httpMode);

  useEffect(() => {
    if (!live || httpMode) return;
    reader.start(POLL_INTERVAL_MS);
    return () => reader.stop();
  }, [live, httpMode, reader]);

  useEffect(() => {
    const onSwitched = () => reader.reset();
    window.addEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
    return () => window.removeEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
  }, [reader]);

  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = useCallback(
    (id: string) =>
      setExpanded((open) => {
        const next = new Set(open);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );
  const virtualizerRef = useRef<Virtualizer<HTMLElement, Element> | null>(null);

  const view = useMemo(
    () =>
      buildViewList(logState.lines, traffic, {
        tab: shownTab,
        level,
        direction,
        project,
        search,
        isAllMode,
        activeProjectPath: activeProject?.path ?? null,
      }, logState.dropped),
    [logState.lines, logState.dropped, traffic, shownTab, level, direction, project, search, isAllMode, activeProject],
  );

  // Whether the level and direction filters hid what the tab holds (worked out only when nothing shows).
  const filteredOut = useMemo(
    () =>
      view.length === 0 &&
      buildViewList(logState.lines, traffic, {
        tab: shownTab,
        level: "all",
        direction: "all",
        project,
        search: "",
        isAllMode,
        activeProjectPath: activeProject?.path ?? null,
      }).length > 0,
    [view.length, logState.lines, traffic, shownTab, project, isAllMode, activeProject],
  );

  const counts = useMemo(
    () => scopeCounts(logState.lines, traffic, { project, isAllMode, activeProjectPath: activeProject?.path ?? null }),
    [logState.lines, traffic, project, isAllMode, activeProject],
  );

  // Follows the newest row; the rows' heights are estimates until drawn, so the virtualizer scrolls to the last one.
  useEffect(() => {
    if (!autoScroll || !listRef.current) return;
    if (view.length > 0 && virtualizerRef.current) virtualizerRef.current.scrollToIndex(view.length - 1, { align: "end" });
    else listRef.current.scrollTop = listRef.current.scrollHeight;
  }, [autoScroll, logState.lines, traffic, view.length]);

  const copyAll = async () => {
    try {
      await navigator.clipboard.writeText(exportText(view));
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch (error) {
      console.error("[Logs] Failed to copy:", error);
    }
  };

  const clearAll = () => {
    void reader.clear();
    useTrafficLogStore.getState().clear();
  };

  const visibleTabs = httpMode ? TABS.filter(([value]) => value === "traffic") : TABS;
  const showSource = shownTab === "all";

  return (
    <section className="flex h-screen flex-col" data-screen="/logs">
      <header className="flex items-center gap-3 border-b border-border p-4">
        <div>
          <div className="flex items-center gap-2">
            <h1 className="text-lg font-semibold">Logs</h1>
            {!isAllMode && activeProject ? (
              <span className="badge badge-secondary" data-testid="connection-type">
                {connectionTypeOf(activeProject)}
              </span>
            ) : null}
          </div>
          <p className="text-sm text-muted-foreground">Server logs &amp; MCP traffic</p>
        </div>
        <div className="ml-auto flex items-center gap-1">
          {!httpMode ? (
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              title={live ? "Pause server log streaming" : "Resume server log streaming"}
              aria-label={live ? "Pause server log streaming" : "Resume server log streaming"}
              onClick={() => setLive((on) => !on)}
            >
              {live ? <Pause size={16} /> : <Play size={16} />}
            </button>
          ) : null}
          <button
            type="button"
            className={`btn btn-sm ${autoScroll ? "btn-primary" : "btn-ghost"}`}
            title="Auto-scroll"
            aria-label="Auto-scroll"
            aria-pressed={autoScroll}
            onClick={() => setAutoScroll((on) => !on)}
          >
            <ChevronsDown size={16} />
          </button>
          <button type="button" className="btn btn-ghost btn-sm" title="Copy all logs" aria-label="Copy all logs" onClick={() => void copyAll()}>
            {copied ? <Check size={16} /> : <Copy size={16} />}
          </button>
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            title="Download logs"
            aria-label="Download logs"
            onClick={() => offerDownload(exportText(view), downloadFileName(new Date()))}
          >
            <Download size={16} />
          </button>
          <button type="button" className="btn btn-ghost btn-sm" title="Clear all logs" aria-label="Clear all logs" onClick={clearAll}>
            <Trash size={16} />
          </button>
        </div>
      </header>

      <div className="flex flex-wrap items-center gap-2 border-b border-border p-3 text-sm">
        <div className="flex gap-1" role="tablist">
          {visibleTabs.map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={shownTab === value}
              className={`btn btn-sm ${shownTab === value ? "btn-primary" : "btn-ghost"}`}
              onClick={() => setTab(value)}
            >
              {label}
            </button>
          ))}
        </div>
        <input className="input w-56" placeholder="Search logs..." value={search} onChange={(e) => setSearch(e.target.value)} />
        {shownTab !== "traffic" && !httpMode ? (
          <select className="input w-auto" aria-label="Level" value={level} onChange={(e) => setLevel(e.target.value as LevelFilter)}>
            {LEVELS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        ) : null}
        {shownTab !== "server" ? (
          <select
            className="input w-auto"
            aria-label="Direction"
            value={direction}
            onChange={(e) => setDirection(e.target.value as DirectionFilter)}
          >
            {DIRECTIONS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        ) : null}
        {isAllMode && connectedTabs.length > 1 ? (
          <select className="input w-auto" aria-label="Project" value={project} onChange={(e) => setProject(e.target.value)}>
            <option value="all">All Projects</option>
            {connectedTabs.map((t) => (
              <option key={t.id} value={t.project.path}>
                {t.project.name}
              </option>
            ))}
          </select>
        ) : null}
        <div className="ml-auto flex items-center gap-3 text-xs text-muted-foreground">
          {!httpMode ? <span data-testid="server-count">Server: {counts.server}</span> : null}
          <span data-testid="traffic-count">Traffic: {counts.traffic}</span>
          <span data-testid="shown-count">Showing: {view.length}</span>
          {!httpMode ? (
            <span className="flex items-center gap-1">
              {live ? <span className="pulse-dot inline-block h-2 w-2 rounded-full bg-success" /> : null}
              {live ? "Live" : "Paused"}
            </span>
          ) : null}
        </div>
      </div>

      {httpMode ? (
        <div className="border-b border-border bg-muted p-3 text-sm" data-testid="http-banner">
          Server logs are not available for HTTP connections. MCP request/response traffic is shown below.
        </div>
      ) : logState.error ? (
        <div className="border-b border-border p-3 text-sm text-error" role="alert">
          {logState.error}
        </div>
      ) : null}

      <div ref={listRef} className="min-h-0 flex-1 overflow-auto" data-testid="log-list">
        {view.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-1 p-8 text-center">
            <p className="font-medium" data-testid="logs-empty">
              {emptyTitle(search, filteredOut)}
            </p>
            <p className="text-sm text-muted-foreground">{emptyHint(shownTab)}</p>
          </div>
        ) : (
          <VirtualRows
            as="div"
            items={view}
            scrollRef={listRef}
            estimateSize={30}
            itemKey={(entry) => entry.id}
            virtualizerRef={virtualizerRef}
            renderRow={(entry, _index, rowProps) => (
              <LogRow
                entry={entry}
                showSource={showSource}
                showProject={isAllMode || showSource}
                expanded={expanded.has(entry.id)}
                onToggle={() => toggle(entry.id)}
                rowProps={rowProps}
              />
            )}
          />
        )}
      </div>
    </section>
  );
}
