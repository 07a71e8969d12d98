// Polls running tasks while the tasks screen is open: one repeating timer per
// task, its period fixed when it is made; one "tasks/result" when a task completes.
import { INVALID_PARAMS, ServerErrorAnswer } from "@/clients/mcp/connections";
import { messageOf } from "@/clients/mcp-transport/native";
import { bucketOf, isTerminal, UNKNOWN_STATUS, useTaskStore, type TaskRecord } from "./store";

export const DEFAULT_POLL_INTERVAL_MS = 2000;

export interface TaskClient {
  getTask: (taskId: string, projectPath?: string) => Promise<unknown>;
  getTaskResult: (taskId: string, projectPath?: string) => Promise<unknown>;
}

type Store = typeof useTaskStore;

const keyOf = (task: Pick<TaskRecord, "taskId" | "projectPath">) => `${bucketOf(task.projectPath)}\u0000${task.taskId}`;

function statusPatch(answer: unknown): Partial<TaskRecord> {
  const a = (answer ?? {}) as Record<string, unknown>;
  const patch: Partial<TaskRecord> = {};
  if (typeof a.status === "string") patch.status = a.status;
  if (typeof a.statusMessage === "string") patch.statusMessage = a.statusMessage;
  if (typeof a.lastUpdatedAt === "string") patch.lastUpdatedAt = a.lastUpdatedAt;
  if (typeof a.pollInterval === "number") patch.pollInterval = a.pollInterval;
  return patch;
}

/**
 * What a failed poll makes of the task, so it no longer shows the last state
 * the server told. A server that answers it has no such task (it was
 * restarted, or dropped it) ends the task as failed; a server that cannot be
 * reached, or answers some other error, leaves it unknown and polled on, so
 * it can recover when the server is back.
 */
export function pollFailure(error: unknown): { status: string; statusMessage: string } {
  const message = messageOf(error);
  if (!(error instanceof ServerErrorAnswer)) return { status: UNKNOWN_STATUS, statusMessage: `Cannot reach the server: ${message}` };
  const status = error.code === INVALID_PARAMS ? "failed" : UNKNOWN_STATUS;
  return { status, statusMessage: `The server answered: ${message}` };
}

/** Why a Cancel did not go through. */
export const cancelFailureText = (error: unknown) => `Cannot cancel: ${messageOf(error)}`;

export class TaskPoller {
  private timers = new Map<string, ReturnType<typeof setInterval>>();
  private running = new Set<string>();

  constructor(
    private readonly client: TaskClient,
    private readonly store: Store = useTaskStore,
  ) {}

  /** Timers for the list's running tasks; those of tasks that left it or ended are cancelled. */
  sync(list: TaskRecord[]): void {
    const wanted = new Map<string, TaskRecord>();
    for (const task of list) if (!isTerminal(task.status)) wanted.set(keyOf(task), task);
    for (const key of [...this.timers.keys()]) if (!wanted.has(key)) this.cancel(key);
    for (const [key, task] of wanted) {
      if (this.timers.has(key)) continue;
      const period = typeof task.pollInterval === "number" && task.pollInterval > 0 ? task.pollInterval : DEFAULT_POLL_INTERVAL_MS;
      const ref = { taskId: task.taskId, projectPath: task.projectPath };
      this.timers.set(key, setInterval(() => void this.poll(ref), period));
    }
  }

  hasTimer(task: Pick<TaskRecord, "taskId" | "projectPath">): boolean {
    return this.timers.has(keyOf(task));
  }

  cancelTask(task: Pick<TaskRecord, "taskId" | "projectPath">): void {
    this.cancel(keyOf(task));
  }

  stopAll(): void {
    for (const key of [...this.timers.keys()]) this.cancel(key);
  }

  private cancel(key: string): void {
    const timer = this.timers.get(key);
    if (timer !== undefined) clearInterval(timer);
    this.timers.delete(key);
  }

  private find(ref: Pick<TaskRecord, "taskId" | "projectPath">): TaskRecord | undefined {
    const state = this.store.getState();
    return (
      state.tasksByProject[bucketOf(ref.projectPath)]?.[ref.taskId] ??
      state.getAllTasks().find((task) => task.taskId === ref.taskId)
    );
  }

  /** One poll; a poll of the same task that is still running makes this one a no-op. */
  async poll(ref: Pick<TaskRecord, "taskId" | "projectPath">): Promise<void> {
    const key = keyOf(ref);
    const task = this.find(ref);
    if (!task || isTerminal(task.status)) {
      this.cancel(key);
      return;
    }
    if (this.running.has(key)) return;
    this.running.add(key);
    try {
      let answer: unknown;
      const { updateTask } = this.store.getState();
      try {
        answer = await this.client.getTask(task.taskId, task.projectPath);
      } catch (error) {
        console.warn("[Tasks] Poll failed for task", task.taskId, error);
        const failure = pollFailure(error);
        updateTask(task.taskId, task.projectPath, failure);
        if (isTerminal(failure.status)) this.cancel(key);
        return;
      }
      const patch = statusPatch(answer);
      // The server is back: the cause of the unknown state no longer holds.
      if (task.status === UNKNOWN_STATUS && !("statusMessage" in patch)) patch.statusMessage = undefined;
      updateTask(task.taskId, task.projectPath, patch);
      const status = patch.status ?? task.status;
      if (!isTerminal(status)) return;
      this.cancel(key);
      if (status !== "completed") return;
      try {
        const result = await this.client.getTaskResult(task.taskId, task.projectPath);
        updateTask(task.taskId, task.projectPath, { result });
      } catch (error) {
        console.warn("[Tasks] Failed to fetch result:", error);
      }
    } finally {
      this.running.delete(key);
    }
  }
}
