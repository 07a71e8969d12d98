"use client";

// The tools screen: the tool list, the argument form, the run and its JSON
// result, the widget preview at chosen widths and the run-as-task control.
import { Check, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { api, failuresText, isErrorToolResult, messageOf, PROJECT_SWITCHED_EVENT } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { ConnectionErrorText } from "@/screens/projects/ConnectionErrorText";
import { useLumbraStore, type McpTool } from "@/stores/lumbra/lumbra-store";
import { RunAsTaskButton } from "@/screens/tasks";
import { dedent } from "@/ui/cut-text";
import { LongText } from "@/ui/LongText";
import { getToolTaskSupport, getToolWidgetUri, WidgetErrorBoundary, WidgetRenderer } from "@/widgets";
import { loadToolsList } from "./early-list";
import { capturedToken, chooseCredentials, clampCustomWidth, dividerWidth, isAggregated, previewData } from "./calls";
import { useCarriedRun, type RunOutcome } from "./carried-run";
import { formFields, prepareArguments } from "./form";
import { retryActiveTab } from "./retry";
import { ToolForm } from "./ToolForm";
import { ToolList } from "./ToolList";
import { useShownWhenSet } from "./shown-when-set";

type Device = "mobile" | "tablet" | "desktop" | "custom";
const DEVICES: Array<[Device, string]> = [
  ["mobile", "Mobile"],
  ["tablet", "Tablet"],
  ["desktop", "Desktop"],
  ["custom", "Custom"],
];
const RELOAD_AFTER_SWITCH_MS = 500;
const COPIED_MS = 2000;

export function ToolsScreen() {
  const tools = useLumbraStore((s) => s.tools);
  const loading = useLumbraStore((s) => s.loading.tools);
  const activeTab = useProjectStore((s) => s.tabs.find((tab) => tab.id === s.activeTabId) ?? null);
  const activeTabId = useProjectStore((s) => s.activeTabId);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const connectedCount = useProjectStore((s) => s.tabs.filter((tab) => tab.isConnected).length);

  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<McpTool | null>(null);
  const [args, setArgs] = useState<Record<string, unknown>>({});
  const [result, setResult] = useState<unknown>(null);
  const [succeeded, setSucceeded] = useState(false);
  const [listError, setListError] = useState<string | null>(null);
  const [duration, setDuration] = useState<number | null>(null);
  const [executing, setExecuting] = useState(false);
  const [showResult, setShowResult] = useState(true);
  const [device, setDevice] = useState<Device>("desktop");
  const [customWidth, setCustomWidth] = useState(1024);
  const [leftWidth, setLeftWidth] = useState(40);
  const [dataVersion, setDataVersion] = useState(0);
  const [copied, setCopied] = useState(false);
  const [dragging, setDragging] = useState(false);
  const rowRef = useRef<HTMLDivElement | null>(null);
  // A call's end brings its result into view, below a long form or description.
  const resultRef = useShownWhenSet<HTMLDivElement>(showResult ? result : null);

  const connecting = activeTab?.isConnecting === true;
  const connected = isAllMode ? connectedCount > 0 : activeTab?.isConnected === true;
  const activeConnected = activeTab?.isConnected === true;

  const clearSelection = useCallback(() => {
    setSelected(null);
    setArgs({});
    setResult(null);
    setDuration(null);
  }, []);

  const loadTools = useCallback(async () => {
    const { setLoading, setTools } = useLumbraStore.getState();
    setLoading("tools", true);
    try {
      const answer = await loadToolsList();
      setTools((answer?.tools ?? []) as McpTool[]);
      setListError(failuresText(answer));
    } catch (error) {
      console.error("Failed to load tools:", error);
      setListError(messageOf(error));
    } finally {
      setLoading("tools", false);
    }
  }, []);

  // A new active tab starts from nothing.
  const lastTab = useRef(activeTabId);
  useEffect(() => {
    if (lastTab.current === activeTabId) return;
    lastTab.current = activeTabId;
    useLumbraStore.getState().setTools([]);
    setListError(null);
    clearSelection();
  }, [activeTabId, clearSelection]);

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the list is fetched from the server whenever the connection changes
    if (isAllMode ? connectedCount > 0 : activeConnected) void loadTools();
    // A tab that lost its connection shows its own state, not the tools it had.
    else if (!isAllMode) {
      useLumbraStore.getState().setTools([]);
      setListError(null);
    }
  }, [activeTabId, activeConnected, isAllMode, connectedCount, loadTools]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onSwitched = () => {
      useLumbraStore.getState().setTools([]);
      setListError(null);
      clearSelection();
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void loadTools(), RELOAD_AFTER_SWITCH_MS);
    };
    window.addEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
    return () => {
      window.removeEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
      if (timer) clearTimeout(timer);
    };
  }, [loadTools, clearSelection]);

  // A call the step-up's reconnection outlived: its tool and its answer show here.
  const showOutcome = useCallback((outcome: RunOutcome) => {
    setDuration(outcome.duration);
    setResult(outcome.result);
    setSucceeded(outcome.succeeded);
    if (outcome.succeeded) setDataVersion((n) => n + 1);
    setExecuting(false);
  }, []);
  const carried = useCarriedRun({
    take: (tool, taken) => {
      setSelected(tool);
      setArgs(taken);
      setShowResult(true);
      setExecuting(true);
    },
    show: showOutcome,
  });
  const leaveTool = () => {
    carried.release();
    clearSelection();
  };

  const select = (tool: McpTool) => {
    carried.release();
    setSelected(tool);
    setArgs({});
    setResult(null);
    setDuration(null);
    setShowResult(true);
  };

  const fields = useMemo(() => formFields(selected?.inputSchema as never), [selected]);
  const execute = async () => {
    if (!selected) return;
    const answered = carried.begin(activeTabId, selected, args);
    setExecuting(true);
    setResult(null);
    setDuration(null);
    setShowResult(true);
    const started = performance.now();
    const sent = prepareArguments(fields, args).args;
    const projects = useProjectStore.getState();
    const aggregated = isAggregated(selected) && projects.isAllMode;
    const { token, apiKey } = chooseCredentials({
      isAllMode: projects.isAllMode,
      tool: selected,
      activeAuth: projects.getActiveTab()?.auth,
      authForProject: (path) => projects.getAuthForProject(path),
      globalJwt: useLumbraStore.getState().jwtToken,
      globalApiKey: useLumbraStore.getState().apiKey,
    });
    try {
      const answer =
        aggregated && isAggregated(selected)
          ? await api.callToolOnProject(selected.projectId, selected.name, sent, token, apiKey)
          : await api.callTool(selected.name, sent, token, apiKey, projects.getActiveTab()?.project.path ?? null);
      const outcome = { result: answer, succeeded: true, duration: Math.round(performance.now() - started) };
      answered(outcome);
      showOutcome(outcome);
      const captured = capturedToken(answer);
      if (captured) {
        console.log("🔐 Token received from tool");
        const tab = aggregated && isAggregated(selected) ? projects.getTabByProjectPath(selected.projectId) : undefined;
        if (tab) projects.updateTabAuth(tab.id, { jwtToken: captured });
        else if (!aggregated) useLumbraStore.getState().setJwtToken(captured);
      }
    } catch (error) {
      console.error("Tool execution failed:", error);
      // The cause goes beneath the fixed text, so the user can act on it.
      const failed = { error: "Tool execution failed", reason: messageOf(error) };
      const outcome = { result: failed, succeeded: false, duration: Math.round(performance.now() - started) };
      answered(outcome);
      showOutcome(outcome);
    } finally {
      setExecuting(false);
    }
  };

  const copyResult = async () => {
    try {
      await navigator.clipboard.writeText(JSON.stringify(result, null, 2));
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch (error) {
      console.error("Failed to copy:", error);
    }
  };

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragging(true);
  };
  useEffect(() => {
    if (!dragging) return;
    const move = (event: PointerEvent) => {
      const row = rowRef.current?.getBoundingClientRect();
      if (!row || row.width === 0) return;
      setLeftWidth((current) => dividerWidth(((event.clientX - row.left) / row.width) * 100, current));
    };
    const stop = () => setDragging(false);
    const previousCursor = document.body.style.cursor;
    document.body.style.cursor = "col-resize";
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
    return () => {
      document.body.style.cursor = previousCursor;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
    };
  }, [dragging]);

  const resultOk = succeeded && !isErrorToolResult(result);
  const taskArguments = useMemo(() => prepareArguments(fields, args).args, [fields, args]);
  const widgetUri = selected ? getToolWidgetUri(selected) : undefined;
  const taskSupport = selected ? getToolTaskSupport(selected) : "forbidden";
  const widgetData = selected ? previewData(selected, result) : undefined;
  const aggregatedSelected = isAggregated(selected) ? selected : null;
  const previewProject = aggregatedSelected?.projectId ?? activeTab?.project.path;
  const previewPort = typeof aggregatedSelected?.widgetsPort === "number" ? aggregatedSelected.widgetsPort : undefined;
  const frameWidth = device === "mobile" ? 320 : device === "tablet" ? 768 : device === "custom" ? customWidth : undefined;

  const list = (
    <ToolList
      tools={tools}
      loading={loading}
      error={listError}
      search={search}
      onSearch={setSearch}
      onRefresh={() => void loadTools()}
      onSelect={select}
      selected={selected}
    />
  );

  if (!selected) {
    return (
      <section className="flex h-screen" data-screen="/tools">
        <div className="flex min-w-0 flex-1 flex-col">
          <header className="border-b border-border p-4">
            <h1 className="text-lg font-semibold">Tool Configuration</h1>
          </header>
          <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center" data-testid="tools-centre">
            {connecting ? (
              <>
                <h2 className="text-lg font-semibold">Connecting...</h2>
                <p className="text-sm text-muted-foreground">Establishing connection to Ferrowyn project</p>
              </>
            ) : connected ? (
              <>
                <h2 className="text-lg font-semibold">Select a Tool</h2>
                <p className="text-sm text-muted-foreground">Select a tool from the right panel to configure its parameters and execute it.</p>
                {tools.length > 0 ? (
                  <div className="mt-4 space-y-2">
                    <h3 className="text-sm font-semibold">Suggested Tools</h3>
                    <div className="flex flex-wrap justify-center gap-2">
                      {tools.slice(0, 3).map((tool, i) => (
                        <button key={`${tool.name}:${i}`} type="button" className="btn btn-ghost btn-sm border border-border" onClick={() => select(tool)}>
                          {tool.name}
                        </button>
                      ))}
                    </div>
                  </div>
                ) : null}
              </>
            ) : activeTab?.connectionError ? (
              <>
                <h2 className="text-lg font-semibold text-error">Connection Failed</h2>
                <p className="max-w-lg text-sm text-muted-foreground" data-testid="connection-error">
                  <ConnectionErrorText text={activeTab.connectionError} />
                </p>
                <button type="button" className="btn btn-primary" onClick={retryActiveTab}>
                  Retry Connection
                </button>
              </>
            ) : (
              <>
                <h2 className="text-lg font-semibold">Disconnected</h2>
                <p className="text-sm text-muted-foreground">Select a Ferrowyn project in the sidebar to view tools</p>
              </>
            )}
          </div>
        </div>
        {list}
      </section>
    );
  }

  const transition = dragging ? "none" : "width 0.2s ease";
  return (
    <section className="flex h-screen flex-col" data-screen="/tools">
      {/* One back control, at the bar's end; a long name is cut, never wrapped under it. */}
      <div className="flex items-center gap-3 border-b border-border p-3">
        <h1 className="min-w-0 truncate font-mono text-lg font-semibold" data-testid="selected-tool" title={selected.name}>
          {selected.name}
        </h1>
        {widgetUri ? (
          <div className="ml-6 flex shrink-0 items-center gap-2 whitespace-nowrap text-sm">
            <span className="font-medium">Widget Preview</span>
            {DEVICES.map(([value, label]) => (
              <button
                key={value}
                type="button"
                className={`btn btn-sm ${device === value ? "btn-primary" : "btn-ghost"}`}
                onClick={() => setDevice(value)}
              >
                {label}
              </button>
            ))}
            {device === "custom" ? (
              <input
                type="number"
                className="input w-24"
                aria-label="Custom width"
                min={100}
                max={4096}
                value={customWidth}
                onChange={(e) => {
                  const n = Number(e.target.value);
                  if (e.target.value !== "" && Number.isFinite(n)) setCustomWidth(clampCustomWidth(n));
                }}
              />
            ) : null}
          </div>
        ) : null}
        <button type="button" className="btn btn-ghost btn-sm ml-auto shrink-0 whitespace-nowrap" onClick={leaveTool}>
          ← Back to Tools
        </button>
      </div>
      <div ref={rowRef} className="flex min-h-0 flex-1">
        <div className="flex min-w-0 flex-col overflow-auto p-4" style={{ width: `${leftWidth}%`, transition }} data-testid="left-pane">
          <LongText
            className="mb-4 whitespace-pre-wrap text-sm text-muted-foreground wrap-anywhere"
            text={selected.description ? dedent(selected.description) : "No description available"}
          />
          <ToolForm fields={fields} args={args} onEdit={(name, value) => setArgs((a) => ({ ...a, [name]: value }))} onSubmit={() => void execute()}>
            {result !== null && showResult ? (
              <div ref={resultRef} className="scroll-mt-4 rounded border border-border" data-testid="result-panel">
                <div className="flex flex-wrap items-center gap-x-3 gap-y-1 whitespace-nowrap border-b border-border p-2 text-sm">
                  <span className={resultOk ? "text-success" : "text-error"}>Status: {resultOk ? "Success" : "Error"}</span>
                  {duration !== null ? <span className="text-muted-foreground">{duration}ms</span> : null}
                  <button type="button" className="btn btn-ghost btn-sm ml-auto px-2" onClick={() => void copyResult()} title="Copy result">
                    {copied ? <Check size={16} /> : "Copy result"}
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm px-2" title="Dismiss result" aria-label="Dismiss result" onClick={() => setShowResult(false)}>
                    <X size={16} />
                  </button>
                </div>
                <pre className="max-h-96 overflow-auto whitespace-pre-wrap p-3 text-xs wrap-anywhere" data-testid="result-json">
                  {JSON.stringify(result, null, 2)}
                </pre>
              </div>
            ) : null}
            <div className="space-y-3 border-t border-border pt-4">
              {taskSupport !== "forbidden" ? (
                <div>
                  <h3 className="mb-2 text-sm font-semibold">Async Execution</h3>
                  <RunAsTaskButton
                    toolName={selected.name}
                    toolArguments={taskArguments}
                    taskSupport={taskSupport}
                    projectPath={aggregatedSelected?.projectId}
                    projectName={aggregatedSelected?.projectName}
                  />
                </div>
              ) : null}
              {taskSupport !== "required" ? (
                <button type="submit" className="btn btn-primary w-full" disabled={executing}>
                  {executing ? "Executing..." : "Execute Tool"}
                </button>
              ) : null}
            </div>
          </ToolForm>
        </div>
        <div
          role="separator"
          aria-orientation="vertical"
          className="w-1 shrink-0 cursor-col-resize bg-border hover:bg-primary"
          onPointerDown={startDrag}
          data-testid="divider"
        />
        <div className="min-w-0 flex-1 overflow-auto p-4" style={{ transition }} data-testid="preview-pane">
          {widgetUri ? (
            widgetData === undefined || widgetData === null ? (
              <div className="flex h-full flex-col items-center justify-center text-center text-sm text-muted-foreground">
                <p className="font-medium">Execute tool to see widget</p>
                <p>The widget preview will appear here after execution</p>
              </div>
            ) : (
              <div className="mx-auto" style={{ width: frameWidth ?? "100%" }} data-testid="preview-frame">
                <WidgetErrorBoundary>
                  <WidgetRenderer
                    uri={widgetUri}
                    data={widgetData}
                    widgetsPort={previewPort}
                    projectPath={previewProject}
                    dataVersion={dataVersion}
                  />
                </WidgetErrorBoundary>
              </div>
            )
          ) : (
            <div className="flex h-full flex-col items-center justify-center text-center text-sm text-muted-foreground">
              <p className="font-medium">No Widget Available</p>
              <p>This tool doesn&apos;t have a widget template. Results will show as JSON on the left panel.</p>
            </div>
          )}
        </div>
      </div>
    </section>
  );
}
