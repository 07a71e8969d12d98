"use client";

// The tasks screen: the tasks started on the active project (or all of them),
// polled while the screen is open, with their details and results.
import { Trash } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { trackEvent, trackPageView } from "@/clients/analytics";
import { api, isErrorToolResult } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { CodeBlock, rowStateClass } from "@/ui";
import { VirtualRows } from "@/ui/VirtualRows";
import { isPreformatted, resultText, statusLook } from "./format";
import { RelativeTime } from "./RelativeTime";
import { cancelFailureText, TaskPoller } from "./poller";
import { isTerminal, useTaskStore, type TaskRecord } from "./store";

const CHIPS = [
  ["all", "All"],
  ["working", "Working"],
  ["completed", "Completed"],
  ["failed", "Failed"],
  ["cancelled", "Cancelled"],
] as const;
type Chip = (typeof CHIPS)[number][0];

export function filterTasks(list: TaskRecord[], chip: Chip, search: string): TaskRecord[] {
  const needle = search.toLowerCase();
  return list.filter(
    (task) =>
      (chip === "all" || task.status === chip) &&
      (needle === "" ||
        task.toolName.toLowerCase().includes(needle) ||
        task.taskId.toLowerCase().includes(needle) ||
        (task.statusMessage ?? "").toLowerCase().includes(needle)),
  );
}

function StatusBadge({ status }: { status: string }) {
  const look = statusLook(status);
  return (
    <span className={`inline-flex items-center rounded-full border px-2 py-0.5 text-xs font-medium ${look.classes}`} data-status={status}>
      {look.label}
    </span>
  );
}

export function TasksScreen() {
  const tasksByProject = useTaskStore((s) => s.tasksByProject);
  const activeProject = useProjectStore((s) => s.project);
  const activeTabId = useProjectStore((s) => s.activeTabId);
  const connectedCount = useProjectStore((s) => s.tabs.filter((tab) => tab.isConnected).length);
  const [chip, setChip] = useState<Chip>("all");
  const [search, setSearch] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState<Set<string>>(new Set());
  /** Why the last Cancel of a task did not go through, by task id. */
  const [cancelErrors, setCancelErrors] = useState<Map<string, string>>(new Map());
  const [expanded, setExpanded] = useState(false);
  const poller = useRef<TaskPoller | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  if (poller.current === null) poller.current = new TaskPoller(api);

  const list = useMemo(() => {
    const store = useTaskStore.getState();
    return activeTabId !== null && activeProject ? store.getProjectTasks(activeProject.path) : store.getAllTasks();
    // tasksByProject is what the getters read
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tasksByProject, activeTabId, activeProject]);
  const filtered = useMemo(() => filterTasks(list, chip, search), [list, chip, search]);

  useEffect(() => trackPageView("Tasks"), []);

  useEffect(() => {
    poller.current?.sync(list);
  }, [list]);
  useEffect(() => () => poller.current?.stopAll(), []);

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the first task becomes the selection when none is chosen
    if (selectedId === null && filtered.length > 0) setSelectedId(filtered[0].taskId);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change in the number of tasks picks a new selection
  }, [filtered.length]);

  const selected = list.find((task) => task.taskId === selectedId) ?? null;
  const running = list.filter((task) => task.status === "working").length;

  const refresh = async (task: TaskRecord) => {
    setRefreshing((s) => new Set(s).add(task.taskId));
    try {
      await poller.current?.poll(task);
    } finally {
      setRefreshing((s) => {
        const next = new Set(s);
        next.delete(task.taskId);
        return next;
      });
    }
  };

  const setCancelError = (taskId: string, text: string | null) =>
    setCancelErrors((errors) => {
      const next = new Map(errors);
      if (text === null) next.delete(taskId);
      else next.set(taskId, text);
      return next;
    });

  const cancel = async (task: TaskRecord) => {
    setCancelError(task.taskId, null);
    try {
      const answer = (await api.cancelTask(task.taskId, task.projectPath)) as Record<string, unknown> | null;
      const patch: Partial<TaskRecord> = {};
      if (typeof answer?.status === "string") patch.status = answer.status;
      if (typeof answer?.statusMessage === "string") patch.statusMessage = answer.statusMessage;
      useTaskStore.getState().updateTask(task.taskId, task.projectPath, patch);
      trackEvent("task_cancelled", { taskId: task.taskId, toolName: task.toolName });
    } catch (error) {
      console.warn("[Tasks] Cancel failed:", error);
      setCancelError(task.taskId, cancelFailureText(error));
    }
  };

  const remove = (task: TaskRecord) => {
    poller.current?.cancelTask(task);
    useTaskStore.getState().removeTask(task.taskId, task.projectPath);
    if (selectedId === task.taskId) setSelectedId(filtered.find((t) => t.taskId !== task.taskId)?.taskId ?? null);
    trackEvent("task_removed", { taskId: task.taskId });
  };

  const countOf = (which: Chip) => (which === "all" ? list.length : list.filter((t) => t.status === which).length);
  const filtering = search !== "" || chip !== "all";

  return (
    <section className="flex h-screen" data-screen="/tasks">
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex items-center gap-3 border-b border-border p-4">
          <h1 className="text-lg font-semibold">Tasks</h1>
          {activeProject ? <span className="text-sm text-muted-foreground">{activeProject.name}</span> : null}
          {running > 0 ? <span className="badge badge-warning">{running} running</span> : null}
          <span className="ml-auto text-sm text-muted-foreground" data-testid="task-count">
            {list.length} {list.length === 1 ? "task" : "tasks"}
          </span>
        </header>
        <div className="flex-1 overflow-auto p-6">
          {selected ? (
            <TaskDetail
              task={selected}
              refreshing={refreshing.has(selected.taskId)}
              cancelError={cancelErrors.get(selected.taskId) ?? null}
              expanded={expanded}
              onToggle={() => setExpanded((e) => !e)}
              onRefresh={() => void refresh(selected)}
              onCancel={() => void cancel(selected)}
              onRemove={() => remove(selected)}
            />
          ) : (
            <div className="flex h-full flex-col items-center justify-center gap-2 text-center" data-testid="no-task">
              <h2 className="text-lg font-semibold">No Tasks Yet</h2>
              <p className="max-w-md text-sm text-muted-foreground">
                {connectedCount > 0
                  ? "Trigger an async task from the AI Chat by using tools that support task mode. Tasks appear here with real-time status updates."
                  : "Connect to an MCP project first, then trigger async tasks from the AI Chat."}
              </p>
              <p className="text-xs text-muted-foreground">Use AI Chat → Run tool as Task</p>
            </div>
          )}
        </div>
      </div>
      <aside className="flex w-[380px] shrink-0 flex-col border-l border-border">
        <div className="space-y-3 border-b border-border p-3">
          <input className="input" placeholder="Search..." value={search} onChange={(e) => setSearch(e.target.value)} />
          <div className="flex flex-wrap gap-1">
            {CHIPS.map(([value, label]) => (
              <button
                key={value}
                type="button"
                className={`rounded-full border px-2 py-0.5 text-xs ${chip === value ? "border-primary text-primary" : "border-border text-muted-foreground"}`}
                onClick={() => setChip(value)}
              >
                {label} ({countOf(value)})
              </button>
            ))}
          </div>
        </div>
        <div ref={listRef} className="flex-1 overflow-auto">
          {filtered.length === 0 ? (
            <ul data-testid="task-list">
              <li className="p-4 text-center text-sm text-muted-foreground">{filtering ? "No matches" : "No tasks"}</li>
            </ul>
          ) : (
            <VirtualRows
              testId="task-list"
              items={filtered}
              scrollRef={listRef}
              estimateSize={76}
              itemKey={(task) => `${task.projectPath ?? ""}:${task.taskId}`}
              renderRow={(task, _index, rowProps) => (
                <li {...rowProps}>
                  <button
                    type="button"
                    className={`w-full border-b border-border p-3 text-left ${rowStateClass(task.taskId === selectedId)}`}
                    onClick={() => setSelectedId(task.taskId)}
                    data-task-id={task.taskId}
                  >
                    <div className="flex items-center gap-2">
                      <span className="truncate font-medium">{task.toolName}</span>
                      <StatusBadge status={task.status} />
                      {refreshing.has(task.taskId) ? (
                        <span className="inline-block h-3 w-3 animate-spin rounded-full border-2 border-current border-t-transparent" />
                      ) : null}
                    </div>
                    <p className="mt-1 truncate text-xs text-muted-foreground">
                      {task.statusMessage || <RelativeTime at={task.lastUpdatedAt ?? task.createdAt} />}
                    </p>
                    {task.projectName ? <p className="text-xs text-muted-foreground">{task.projectName}</p> : null}
                  </button>
                </li>
              )}
            />
          )}
        </div>
      </aside>
    </section>
  );
}

interface DetailProps {
  task: TaskRecord;
  refreshing: boolean;
  cancelError: string | null;
  expanded: boolean;
  onToggle: () => void;
  onRefresh: () => void;
  onCancel: () => void;
  onRemove: () => void;
}

function TaskDetail({ task, refreshing, cancelError, expanded, onToggle, onRefresh, onCancel, onRemove }: DetailProps) {
  const terminal = isTerminal(task.status);
  const look = statusLook(task.status);
  const hasArguments = Object.keys(task.toolArguments ?? {}).length > 0;
  const text = task.status === "completed" && task.result !== undefined ? resultText(task.result) : null;
  const errorResult = text !== null && isErrorToolResult(task.result);
  return (
    <div className="space-y-5" data-testid="task-detail">
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-x-2 gap-y-1">
            <h2 className="text-lg font-semibold [overflow-wrap:anywhere]">{task.toolName}</h2>
            {task.projectName ? <span className="text-sm text-muted-foreground">{task.projectName}</span> : null}
            <StatusBadge status={task.status} />
          </div>
          <p className="mt-1 font-mono text-xs text-muted-foreground">ID: {task.taskId}</p>
        </div>
        {!terminal ? (
          <>
            <button type="button" className="btn btn-ghost btn-sm" title="Refresh task status" onClick={onRefresh} disabled={refreshing}>
              Refresh
            </button>
            <button type="button" className="btn btn-ghost btn-sm" title="Cancel task" onClick={onCancel}>
              Cancel
            </button>
          </>
        ) : null}
        <button type="button" className="btn btn-ghost btn-sm" title="Remove task" aria-label="Remove task" onClick={onRemove}>
          <Trash size={16} />
        </button>
      </div>
      {cancelError !== null && !terminal ? (
        <p role="alert" className="break-words text-sm text-error" data-testid="task-cancel-error">
          {cancelError}
        </p>
      ) : null}
      {task.statusMessage ? (
        <p className={`break-words rounded border p-2 text-sm ${look.classes}`} data-testid="task-status-message">
          {task.statusMessage}
        </p>
      ) : null}
      <div>
        <h3 className="mb-2 text-sm font-semibold">Timeline</h3>
        <dl className="grid grid-cols-[8rem_1fr] gap-1 text-sm">
          <dt className="text-muted-foreground">Created</dt>
          <dd>
            <RelativeTime at={task.createdAt} />
          </dd>
          {task.lastUpdatedAt ? (
            <>
              <dt className="text-muted-foreground">Last updated</dt>
              <dd>
                <RelativeTime at={task.lastUpdatedAt} />
              </dd>
            </>
          ) : null}
          {!terminal ? (
            <>
              <dt className="text-muted-foreground">Poll interval</dt>
              <dd>{task.pollInterval ?? 2000}ms</dd>
            </>
          ) : null}
        </dl>
      </div>
      {hasArguments ? (
        <div>
          <h3 className="mb-2 text-sm font-semibold">Arguments</h3>
          <pre className="overflow-auto rounded bg-muted p-3 text-xs">{JSON.stringify(task.toolArguments, null, 2)}</pre>
        </div>
      ) : null}
      {task.status === "working" ? (
        <div className="flex items-center gap-2 text-sm text-muted-foreground">
          <span>Task is running asynchronously on the MCP server...</span>
          <span className="flex gap-1">
            {[0, 1, 2].map((i) => (
              <span key={i} className="h-1.5 w-1.5 animate-pulse rounded-full bg-amber-500" style={{ animationDelay: `${i * 150}ms` }} />
            ))}
          </span>
        </div>
      ) : null}
      {task.status === "input_required" ? (
        <div className="rounded border border-blue-500/30 bg-blue-500/10 p-3 text-sm">
          <p className="font-medium text-blue-500">User input required</p>
          <p className="text-muted-foreground">The task is paused and waiting for additional input. Check the chat for prompts.</p>
        </div>
      ) : null}
      {text !== null ? (
        <div>
          <div className="mb-2 flex items-center">
            <h3 className="text-sm font-semibold">Result</h3>
            {errorResult ? (
              <span className="ml-3 text-sm text-error" data-testid="task-result-status">
                Status: Error
              </span>
            ) : null}
            <button type="button" className="btn btn-ghost btn-sm ml-auto" onClick={onToggle}>
              {expanded ? "Collapse" : "Expand"}
            </button>
          </div>
          <div
            className={`overflow-auto rounded border p-3 ${errorResult ? "border-error/40" : "border-border"} ${expanded ? "" : "max-h-64"}`}
            data-testid="task-result"
          >
            {isPreformatted(text) ? <pre className="text-xs">{text}</pre> : <CodeBlock content={text} />}
          </div>
        </div>
      ) : null}
    </div>
  );
}
