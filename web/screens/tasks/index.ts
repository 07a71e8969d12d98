// MCP tasks: the task store, the run-as-task control and the tasks screen.
export { useTaskStore, TASKS_STORAGE_KEY, GLOBAL_BUCKET, isTerminal, type TaskRecord, type TaskStatus } from "./store";
export { RunAsTaskButton, type RunAsTaskButtonProps } from "./RunAsTaskButton";
export { TaskPoller, DEFAULT_POLL_INTERVAL_MS } from "./poller";
export { relativeTime, resultText, statusLook } from "./format";
