import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { relativeTime, resultText } from "../format";
import { ServerErrorAnswer } from "@/clients/mcp/connections";
import { TaskPoller, type TaskClient } from "../poller";
import { TASKS_STORAGE_KEY, useTaskStore, type TaskRecord } from "../store";

const task = (over: Partial<TaskRecord> = {}): TaskRecord => ({
  taskId: "t1",
  toolName: "slow",
  toolArguments: {},
  status: "working",
  createdAt: "2025-01-01T00:00:00.000Z",
  fromChat: false,
  ...over,
});

beforeEach(() => {
  localStorage.clear();
  useTaskStore.setState({ tasksByProject: {} });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("task store", () => {
  test("buckets, order and the stored form", async () => {
    const s = useTaskStore.getState();
    s.addTask(task({ taskId: "a", createdAt: "2025-01-01T00:00:00.000Z" }));
    s.addTask(task({ taskId: "b", projectPath: "/p", projectName: "p", createdAt: "2025-01-03T00:00:00.000Z" }));
    s.addTask(task({ taskId: "c", projectPath: "", createdAt: "2025-01-02T00:00:00.000Z" }));
    expect(Object.keys(useTaskStore.getState().tasksByProject).sort()).toEqual(["/p", "_global"]);
    expect(s.getProjectTasks(undefined).map((t) => t.taskId)).toEqual(["c", "a"]);
    expect(s.getAllTasks().map((t) => t.taskId)).toEqual(["b", "c", "a"]);

    s.updateTask("a", "", { status: "completed" });
    s.updateTask("a", "/p", { status: "failed" }); // not in that bucket: nothing
    s.updateTask("zz", null, { status: "failed" });
    expect(useTaskStore.getState().tasksByProject._global.a.status).toBe("completed");
    expect(useTaskStore.getState().tasksByProject._global.zz).toBeUndefined();
    s.removeTask("c", null);

    const stored = JSON.parse(localStorage.getItem(TASKS_STORAGE_KEY)!);
    expect(Object.keys(stored)).toEqual(["state", "version"]);
    expect(stored.version).toBe(0);
    expect(Object.keys(stored.state)).toEqual(["tasksByProject"]);
    expect(Object.keys(stored.state.tasksByProject._global)).toEqual(["a"]);

    // read back into a fresh page (clearing the store writes too, so the text is put back)
    const text = localStorage.getItem(TASKS_STORAGE_KEY)!;
    useTaskStore.setState({ tasksByProject: {} });
    localStorage.setItem(TASKS_STORAGE_KEY, text);
    await useTaskStore.persist.rehydrate();
    expect(useTaskStore.getState().getAllTasks().map((t) => [t.taskId, t.status])).toEqual([
      ["b", "working"],
      ["a", "completed"],
    ]);
  });
});

describe("polling", () => {
  function client(statuses: string[], failFirst = 0) {
    let polls = 0;
    const calls: string[] = [];
    const c: TaskClient = {
      getTask: async (id, path) => {
        calls.push(`get ${id} ${path ?? "-"}`);
        polls += 1;
        if (polls <= failFirst) throw new Error("Not connected to project: /gone");
        const status = statuses[Math.min(polls - failFirst - 1, statuses.length - 1)];
        return { taskId: id, status, statusMessage: `s${polls}`, lastUpdatedAt: "2025-01-01T00:00:01Z", pollInterval: 999 };
      },
      getTaskResult: async (id) => {
        calls.push(`result ${id}`);
        return { content: [{ type: "text", text: "# Done" }] };
      },
    };
    return { c, calls };
  }

  test("period from the record (2000 ms without one), stop on completion, exactly one result", async () => {
    vi.useFakeTimers();
    const s = useTaskStore.getState();
    s.addTask(task({ taskId: "fast", pollInterval: 500 }));
    s.addTask(task({ taskId: "slow" }));
    const { c, calls } = client(["working", "working", "completed"]);
    const poller = new TaskPoller(c);
    poller.sync(s.getAllTasks());
    await vi.advanceTimersByTimeAsync(1999);
    expect(calls.filter((x) => x.startsWith("get fast"))).toHaveLength(3);
    expect(calls.filter((x) => x.startsWith("get slow"))).toHaveLength(0);
    // the answer's new interval does not change a timer that exists
    expect(useTaskStore.getState().tasksByProject._global.fast).toMatchObject({
      status: "completed",
      statusMessage: "s3",
      pollInterval: 999,
      result: { content: [{ type: "text", text: "# Done" }] },
    });
    expect(calls.filter((x) => x === "result fast")).toHaveLength(1);
    expect(poller.hasTimer({ taskId: "fast" })).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.filter((x) => x.startsWith("get slow"))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10000);
    expect(calls.filter((x) => x === "result fast")).toHaveLength(1);
    expect(calls.filter((x) => x === "result slow")).toHaveLength(1);
    poller.stopAll();
  });

  test("a poll that cannot reach the server shows the task unknown with the cause and keeps its timer; a task in the _global bucket polls the active connection", async () => {
    vi.useFakeTimers();
    useTaskStore.getState().addTask(task({ taskId: "g" }));
    const { c, calls } = client(["failed"], 2);
    const poller = new TaskPoller(c);
    poller.sync(useTaskStore.getState().getAllTasks());
    await vi.advanceTimersByTimeAsync(4000);
    expect(calls).toEqual(["get g -", "get g -"]);
    expect(poller.hasTimer({ taskId: "g" })).toBe(true);
    expect(useTaskStore.getState().tasksByProject._global.g).toMatchObject({
      status: "unknown",
      statusMessage: "Cannot reach the server: Not connected to project: /gone",
    });
    await vi.advanceTimersByTimeAsync(2000);
    expect(useTaskStore.getState().tasksByProject._global.g.status).toBe("failed");
    expect(calls).not.toContain("result g");
    expect(poller.hasTimer({ taskId: "g" })).toBe(false);
  });

  test.each<[string, unknown, { status: string; statusMessage: string }, boolean]>([
    [
      "the server has no such task (restarted)",
      new ServerErrorAnswer("MCP error -32602: Failed to retrieve task: Task not found", -32602),
      { status: "failed", statusMessage: "The server answered: MCP error -32602: Failed to retrieve task: Task not found" },
      false,
    ],
    [
      "the server answers another error",
      new ServerErrorAnswer("Internal error", -32603),
      { status: "unknown", statusMessage: "The server answered: Internal error" },
      true,
    ],
    [
      "the server's process ended (a native text)",
      "MCP server process exited (killed by signal 9)",
      { status: "unknown", statusMessage: "Cannot reach the server: MCP server process exited (killed by signal 9)" },
      true,
    ],
  ])("a poll when %s: the task says so", async (_case, failure, shown, polledOn) => {
    vi.useFakeTimers();
    useTaskStore.getState().addTask(task({ taskId: "r", projectPath: "/p", statusMessage: "step 2" }));
    const calls: string[] = [];
    const poller = new TaskPoller({
      getTask: async (id) => {
        calls.push(`get ${id}`);
        throw failure;
      },
      getTaskResult: async (id) => void calls.push(`result ${id}`),
    });
    poller.sync(useTaskStore.getState().getAllTasks());
    await vi.advanceTimersByTimeAsync(2000);
    expect(useTaskStore.getState().tasksByProject["/p"].r).toMatchObject(shown);
    expect(poller.hasTimer({ taskId: "r", projectPath: "/p" })).toBe(polledOn);
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls).toEqual(polledOn ? ["get r", "get r"] : ["get r"]);
    poller.stopAll();
  });

  test("an unknown task whose server answers again takes the server's state, and the old cause goes", async () => {
    useTaskStore.getState().addTask(task({ taskId: "u", status: "unknown", statusMessage: "Cannot reach the server: gone" }));
    const answers = [{ status: "working" }, { status: "working", statusMessage: "half way" }];
    const poller = new TaskPoller({ getTask: async () => answers.shift(), getTaskResult: async () => null });
    await poller.poll({ taskId: "u" });
    expect(useTaskStore.getState().tasksByProject._global.u.status).toBe("working");
    expect(useTaskStore.getState().tasksByProject._global.u.statusMessage).toBeUndefined();
    await poller.poll({ taskId: "u" });
    expect(useTaskStore.getState().tasksByProject._global.u.statusMessage).toBe("half way");
  });

  test("tasks that leave the list or end lose their timers; a removed task is not polled", async () => {
    vi.useFakeTimers();
    const s = useTaskStore.getState();
    s.addTask(task({ taskId: "x", projectPath: "/p" }));
    s.addTask(task({ taskId: "y", status: "cancelled" }));
    const { c, calls } = client(["working"]);
    const poller = new TaskPoller(c);
    poller.sync(s.getAllTasks());
    expect(poller.hasTimer({ taskId: "x", projectPath: "/p" })).toBe(true);
    expect(poller.hasTimer({ taskId: "y" })).toBe(false);
    s.removeTask("x", "/p");
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls).toEqual([]);
    expect(poller.hasTimer({ taskId: "x", projectPath: "/p" })).toBe(false);
    s.addTask(task({ taskId: "z" }));
    poller.sync(s.getAllTasks());
    poller.sync([]);
    expect(poller.hasTimer({ taskId: "z" })).toBe(false);
  });
});

describe("presentation", () => {
  const now = Date.parse("2025-06-01T12:00:00Z");
  test.each([
    [undefined, "—"],
    ["2025-06-01T11:59:01Z", "59s ago"],
    ["2025-06-01T11:59:00Z", "1m ago"],
    ["2025-06-01T11:00:01Z", "59m ago"],
    ["2025-06-01T11:00:00Z", "1h ago"],
    ["2025-05-31T12:00:01Z", "23h ago"],
  ])("relative time of %s", (at, expected) => {
    expect(relativeTime(at, now)).toBe(expected);
  });

  test("a day or more gives the locale's date", () => {
    expect(relativeTime("2025-05-31T12:00:00Z", now)).toBe(new Date("2025-05-31T12:00:00Z").toLocaleDateString());
  });

  test("result text", () => {
    expect(resultText({ content: [{ type: "text", text: "# Hi" }] })).toBe("# Hi");
    expect(resultText("plain")).toBe("plain");
    expect(resultText({ a: 1 })).toBe('{\n  "a": 1\n}');
  });
});
