// The tasks the user started, per project, kept in browser storage.
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { recordStorage } from "@/ui/storage-writes";

export const TASKS_STORAGE_KEY = "quillory-tasks";
export const GLOBAL_BUCKET = "_global";

/** The server's statuses, and "unknown": the page's own, while its server cannot tell. */
export type TaskStatus = "working" | "input_required" | "completed" | "failed" | "cancelled" | "unknown";
export const UNKNOWN_STATUS = "unknown";
export const TERMINAL_STATUSES: readonly string[] = ["completed", "failed", "cancelled"];
export const isTerminal = (status: string) => TERMINAL_STATUSES.includes(status);

export interface TaskRecord {
  taskId: string;
  toolName: string;
  toolArguments: Record<string, unknown>;
  status: TaskStatus | string;
  statusMessage?: string;
  pollInterval?: number;
  createdAt: string;
  lastUpdatedAt?: string;
  projectPath?: string;
  projectName?: string;
  fromChat: boolean;
  chatTabId?: string;
  result?: unknown;
}

export const bucketOf = (projectPath?: string | null) => projectPath || GLOBAL_BUCKET;

const newestFirst = (a: TaskRecord, b: TaskRecord) => Date.parse(b.createdAt) - Date.parse(a.createdAt);

export interface TaskStoreState {
  tasksByProject: Record<string, Record<string, TaskRecord>>;
  addTask: (task: TaskRecord) => void;
  updateTask: (taskId: string, projectPath: string | undefined | null, patch: Partial<TaskRecord>) => void;
  removeTask: (taskId: string, projectPath?: string | null) => void;
  getProjectTasks: (projectPath?: string | null) => TaskRecord[];
  getAllTasks: () => TaskRecord[];
}

export const useTaskStore = create<TaskStoreState>()(
  persist(
    (set, get) => ({
      tasksByProject: {},
      addTask: (task) =>
        set((s) => {
          const bucket = bucketOf(task.projectPath);
          return { tasksByProject: { ...s.tasksByProject, [bucket]: { ...s.tasksByProject[bucket], [task.taskId]: task } } };
        }),
      updateTask: (taskId, projectPath, patch) =>
        set((s) => {
          const bucket = bucketOf(projectPath);
          const existing = s.tasksByProject[bucket]?.[taskId];
          if (!existing) return s;
          return {
            tasksByProject: {
              ...s.tasksByProject,
              [bucket]: { ...s.tasksByProject[bucket], [taskId]: { ...existing, ...patch } },
            },
          };
        }),
      removeTask: (taskId, projectPath) =>
        set((s) => {
          const bucket = bucketOf(projectPath);
          if (!s.tasksByProject[bucket]?.[taskId]) return s;
          const { [taskId]: _removed, ...rest } = s.tasksByProject[bucket];
          return { tasksByProject: { ...s.tasksByProject, [bucket]: rest } };
        }),
      getProjectTasks: (projectPath) => Object.values(get().tasksByProject[bucketOf(projectPath)] ?? {}).sort(newestFirst),
      getAllTasks: () =>
        Object.values(get().tasksByProject)
          .flatMap((bucket) => Object.values(bucket))
          .sort(newestFirst),
    }),
    {
      name: TASKS_STORAGE_KEY,
      version: 0,
      // A refused write is told in the window and never fails the change itself.
      storage: createJSONStorage(() => recordStorage()),
      partialize: (s) => ({ tasksByProject: s.tasksByProject }),
    },
  ),
);
