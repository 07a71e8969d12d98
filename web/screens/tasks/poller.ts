// Polls running tasks while the tasks screen is open: one repeating timer per
// task, its period fixed when it is made; one "tasks/result" when a task completes.
import { bucketOf, isTerminal, useTaskStore, type TaskRecord } from "./store";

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
      try {
        answer = await this.client.getTask(task.taskId, task.projectPath);
      } catch (error) {
        console.warn("[Tasks] Poll failed for task", task.taskId, error);
        return;
      }
      const patch = statusPatch(answer);
      const { updateTask } = this.store.getState();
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
