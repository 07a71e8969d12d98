import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { RunAsTaskButton } from "../RunAsTaskButton";
import { useTaskStore, type TaskRecord } from "../store";
import { TasksScreen } from "../TasksScreen";

const push = vi.fn();
vi.mock("next/navigation", () => ({ useRouter: () => ({ push }) }));

beforeEach(() => {
  localStorage.clear();
  useTaskStore.setState({ tasksByProject: {} });
  useLumbraStore.setState({ ...initialFields(), jwtToken: "g-jwt", apiKey: "g-key" });
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  push.mockReset();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("run-as-task control", () => {
  test.each<[{ taskSupport?: string; compact?: boolean }, string | null]>([
    [{ taskSupport: "forbidden" }, null],
    [{ taskSupport: "required" }, 'Run as Task (required for "build")'],
    [{}, 'Run "build" as Async Task'],
    [{ compact: true, taskSupport: "required" }, "Run as Task (required)"],
    [{ compact: true }, "Run as Task"],
  ])("%j reads %s", (props, label) => {
    const { container } = render(<RunAsTaskButton toolName="build" {...props} />);
    if (label === null) expect(container.innerHTML).toBe("");
    else expect(screen.getByRole("button").textContent).toContain(label);
    expect(screen.queryByText("REQUIRED") !== null).toBe(props.taskSupport === "required" && !("compact" in props));
    if ("compact" in props) expect(screen.getByRole("button").getAttribute("title")).toBe('Run "build" as async task');
  });

  test("a start stores the record with the global credentials; pressing again opens /tasks", async () => {
    const created: TaskRecord[] = [];
    const call = vi
      .spyOn(api, "callToolAsTask")
      .mockResolvedValue({ task: { taskId: "task-9", status: "working", pollInterval: 500 } });
    render(<RunAsTaskButton toolName="build" toolArguments={{ a: 1 }} chatTabId="chat_1" onTaskCreated={(t) => created.push(t)} />);
    await act(async () => fireEvent.click(screen.getByRole("button")));
    expect(call).toHaveBeenCalledWith("build", { a: 1 }, { ttl: 300000, jwtToken: "g-jwt", apiKey: "g-key", projectPath: undefined });
    const stored = useTaskStore.getState().tasksByProject._global["task-9"];
    expect(stored).toMatchObject({ taskId: "task-9", toolName: "build", status: "working", pollInterval: 500, fromChat: true, chatTabId: "chat_1" });
    expect(created).toEqual([stored]);
    fireEvent.click(screen.getByText("Task started — View in Tasks"));
    expect(push).toHaveBeenCalledWith("/tasks");
  });

  test("after a failed start the compact control warns for 4 seconds", async () => {
    vi.useFakeTimers();
    vi.spyOn(api, "callToolAsTask").mockRejectedValue(new Error("x".repeat(80)));
    render(<RunAsTaskButton toolName="build" compact />);
    await act(async () => fireEvent.click(screen.getByRole("button")));
    expect(screen.getByText("x".repeat(60)).querySelector("svg")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(3999));
    expect(screen.queryByRole("button")).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByRole("button").textContent).toBe("Run as Task");
    expect(useTaskStore.getState().tasksByProject).toEqual({});
  });
});

describe("tasks screen", () => {
  const add = (taskId: string, createdAt: string, status = "completed") =>
    useTaskStore.getState().addTask({ taskId, toolName: `tool-${taskId}`, toolArguments: {}, status, createdAt, fromChat: false });

  test("removing the selected task selects the first other one; removing the last leaves the detail empty", () => {
    add("a", "2025-01-03T00:00:00Z");
    add("b", "2025-01-02T00:00:00Z");
    render(<TasksScreen />);
    expect(screen.getByTestId("task-count").textContent).toBe("2 tasks");
    expect(screen.getByTestId("task-detail").textContent).toContain("ID: a");
    fireEvent.click(screen.getByTitle("Remove task"));
    expect(screen.getByTestId("task-detail").textContent).toContain("ID: b");
    expect(screen.getByTestId("task-count").textContent).toBe("1 task");
    fireEvent.click(screen.getByTitle("Remove task"));
    expect(screen.queryByTestId("task-detail")).toBeNull();
    expect(screen.getByText("No Tasks Yet")).toBeTruthy();
    expect(screen.getByText("No tasks")).toBeTruthy();
  });

  test("chips and search filter; a filter with nothing left reads No matches", () => {
    add("a", "2025-01-03T00:00:00Z", "working");
    add("b", "2025-01-02T00:00:00Z", "failed");
    render(<TasksScreen />);
    expect(screen.getByText("1 running")).toBeTruthy();
    expect(screen.getByText("Working (1)")).toBeTruthy();
    fireEvent.click(screen.getByText("Failed (1)"));
    expect(document.querySelectorAll("[data-task-id]")).toHaveLength(1);
    fireEvent.change(screen.getByPlaceholderText("Search..."), { target: { value: "nothing" } });
    expect(screen.getByText("No matches")).toBeTruthy();
  });

  test("relative times advance while the screen is open, and their timers end with it", () => {
    vi.useFakeTimers({ now: Date.parse("2025-01-05T10:00:00Z") });
    add("a", "2025-01-05T10:00:00Z");
    const { unmount } = render(<TasksScreen />);
    const created = () => screen.getByText("Created").nextElementSibling?.textContent;
    const row = () => document.querySelector('[data-task-id="a"] p')?.textContent;
    expect([created(), row()]).toEqual(["0s ago", "0s ago"]);
    act(() => void vi.advanceTimersByTime(10_000));
    expect([created(), row()]).toEqual(["10s ago", "10s ago"]);
    act(() => void vi.advanceTimersByTime(60_000));
    expect(created()).toBe("1m ago");
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a completed task's JSON result is preformatted, Markdown is rendered", () => {
    useTaskStore.getState().addTask({
      taskId: "m", toolName: "t", toolArguments: { q: 1 }, status: "completed", createdAt: "2025-01-01T00:00:00Z", fromChat: false,
      result: { content: [{ type: "text", text: "# Title\n\nbody" }] },
    });
    const { unmount } = render(<TasksScreen />);
    expect(screen.getByTestId("task-result").querySelector("h1")?.textContent).toBe("Title");
    expect(screen.getByText("Arguments")).toBeTruthy();
    unmount();
    useTaskStore.getState().updateTask("m", null, { result: { content: [{ type: "text", text: '[{"a":1}]' }] } });
    render(<TasksScreen />);
    expect(screen.getByTestId("task-result").querySelector("pre")?.textContent).toBe('[{"a":1}]');
    expect(screen.queryByTestId("task-result-status")).toBeNull();
  });

  test("Refresh of a task whose server is gone shows it unknown with the cause; Cancel says why it cannot", async () => {
    add("w", "2025-01-03T00:00:00Z", "working");
    vi.spyOn(api, "getTask").mockRejectedValue("Not connected to project: stdio://gone");
    const cancel = vi.spyOn(api, "cancelTask").mockRejectedValueOnce("Not connected to project: stdio://gone");
    render(<TasksScreen />);
    const detail = screen.getByTestId("task-detail");
    expect(detail.querySelector("[data-status]")?.textContent).toBe("Working");
    await act(async () => fireEvent.click(screen.getByTitle("Refresh task status")));
    expect(detail.querySelector("[data-status]")?.textContent).toBe("Unknown");
    expect(screen.getByTestId("task-status-message").textContent).toBe("Cannot reach the server: Not connected to project: stdio://gone");
    expect(screen.queryByText("Task is running asynchronously on the MCP server...")).toBeNull();

    await act(async () => fireEvent.click(screen.getByTitle("Cancel task")));
    expect(cancel).toHaveBeenCalledWith("w", undefined);
    expect(screen.getByRole("alert").textContent).toBe("Cannot cancel: Not connected to project: stdio://gone");
    // A later Cancel that goes through clears the reason.
    cancel.mockResolvedValueOnce({ status: "cancelled", statusMessage: "Client cancelled task execution." });
    await act(async () => fireEvent.click(screen.getByTitle("Cancel task")));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(detail.querySelector("[data-status]")?.textContent).toBe("Cancelled");
  });

  test("a completed task whose result is marked isError shows as an error with its content", () => {
    useTaskStore.getState().addTask({
      taskId: "e", toolName: "t", toolArguments: {}, status: "completed", createdAt: "2025-01-01T00:00:00Z", fromChat: false,
      result: { isError: true, content: [{ type: "text", text: "quota exceeded" }] },
    });
    render(<TasksScreen />);
    expect(screen.getByTestId("task-result-status").textContent).toBe("Status: Error");
    expect(screen.getByTestId("task-result").textContent).toContain("quota exceeded");
  });
});
