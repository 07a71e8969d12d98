"use client";

// Starts a tool as an MCP task, from the tools screen (full form) or the chat (compact).
import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { useRouter } from "next/navigation";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useTaskStore, type TaskRecord } from "./store";

export const TASK_TTL_MS = 300000;
export const ERROR_SHOWN_MS = 4000;

export type RunAsTaskState = "idle" | "triggering" | "triggered" | "error";

export interface RunAsTaskButtonProps {
  toolName: string;
  toolArguments?: Record<string, unknown>;
  taskSupport?: string;
  projectPath?: string;
  projectName?: string;
  chatTabId?: string;
  compact?: boolean;
  onTaskCreated?: (task: TaskRecord) => void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function RunAsTaskButton({
  toolName,
  toolArguments,
  taskSupport = "optional",
  projectPath,
  projectName,
  chatTabId,
  compact = false,
  onTaskCreated,
}: RunAsTaskButtonProps) {
  const router = useRouter();
  const [state, setState] = useState<RunAsTaskState>("idle");
  const [taskId, setTaskId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const activeProject = useProjectStore((s) => s.project);
  const busy = useRef(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (resetTimer.current) clearTimeout(resetTimer.current);
    },
    [],
  );

  if (taskSupport === "forbidden") return null;
  const required = taskSupport === "required";

  const start = async (event?: MouseEvent<HTMLButtonElement>) => {
    if (busy.current) return;
    // Inside the tool's argument form the run obeys the same required fields
    // as its submit button: the browser names what is missing.
    const form = event?.currentTarget.form;
    if (form && !form.reportValidity()) return;
    busy.current = true;
    setState("triggering");
    setError(null);
    const path = projectPath ?? activeProject?.path;
    const name = projectName ?? activeProject?.name;
    const { jwtToken, apiKey } = useLumbraStore.getState();
    try {
      const answer = await api.callToolAsTask(toolName, toolArguments ?? {}, {
        ttl: TASK_TTL_MS,
        jwtToken: jwtToken ?? undefined,
        apiKey: apiKey ?? undefined,
        projectPath: path,
      });
      const task = answer.task as Record<string, unknown>;
      const record: TaskRecord = {
        taskId: String(task.taskId),
        toolName,
        toolArguments: toolArguments ?? {},
        status: typeof task.status === "string" ? task.status : "working",
        ...(typeof task.pollInterval === "number" ? { pollInterval: task.pollInterval } : {}),
        createdAt: new Date().toISOString(),
        ...(path ? { projectPath: path } : {}),
        ...(name ? { projectName: name } : {}),
        fromChat: Boolean(chatTabId),
        ...(chatTabId ? { chatTabId } : {}),
      };
      useTaskStore.getState().addTask(record);
      setTaskId(record.taskId);
      setState("triggered");
      onTaskCreated?.(record);
    } catch (failure) {
      setError(messageOf(failure));
      setState("error");
      resetTimer.current = setTimeout(() => setState("idle"), ERROR_SHOWN_MS);
    } finally {
      busy.current = false;
    }
  };

  const openTasks = () => router.push("/tasks");
  const warning = "border-amber-500/40 bg-amber-500/10 text-amber-500";

  if (compact) {
    if (state === "triggered") {
      return (
        <button type="button" className="text-xs text-primary underline" title={`Task ${taskId}`} onClick={openTasks}>
          Task created — view
        </button>
      );
    }
    if (state === "error") {
      return (
        <span className="inline-flex items-center gap-1 text-xs text-error" title={error ?? ""}>
          <TriangleAlert size={12} className="shrink-0" />
          {(error ?? "").slice(0, 60)}
        </span>
      );
    }
    return (
      <button
        type="button"
        className={`btn btn-sm ${required ? `border ${warning}` : "btn-ghost"}`}
        title={`Run "${toolName}" as async task`}
        disabled={state === "triggering"}
        onClick={() => void start()}
      >
        {state === "triggering" ? "Starting..." : required ? "Run as Task (required)" : "Run as Task"}
      </button>
    );
  }

  if (state === "triggered") {
    return (
      <div className="rounded border border-emerald-500/30 bg-emerald-500/10 p-3 text-sm" data-testid="task-started">
        <button type="button" className="font-medium text-emerald-500 underline" onClick={openTasks}>
          Task started — View in Tasks
        </button>
        <p className="mt-1 font-mono text-xs text-muted-foreground">{taskId}</p>
      </div>
    );
  }
  if (state === "error") {
    return (
      <div className="rounded border border-rose-500/30 bg-rose-500/10 p-3 text-sm">
        <p className="font-medium text-rose-500">Task failed to start</p>
        <p className="mt-1 text-xs text-muted-foreground">{error}</p>
        <button
          type="button"
          className="btn btn-ghost btn-sm mt-2"
          onClick={() => {
            if (resetTimer.current) clearTimeout(resetTimer.current);
            setState("idle");
          }}
        >
          Try again
        </button>
      </div>
    );
  }
  return (
    <button
      type="button"
      className={`btn w-full border ${required ? warning : "border-border"}`}
      disabled={state === "triggering"}
      onClick={(event) => void start(event)}
      data-testid="run-as-task"
    >
      <span>
        {state === "triggering"
          ? "Starting async task…"
          : required
            ? `Run as Task (required for "${toolName}")`
            : `Run "${toolName}" as Async Task`}
      </span>
      {required && state === "idle" ? <span className="badge badge-warning">REQUIRED</span> : null}
    </button>
  );
}
