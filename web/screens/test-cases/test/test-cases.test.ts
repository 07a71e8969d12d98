import { beforeEach, describe, expect, test, vi } from "vitest";
import { assignChatNames, findChatTool } from "@/screens/chat/tool-calls";
import {
  generatedCases,
  generationUserText,
  passes,
  toggleNeg,
  toolListText,
  unfence,
  formatRunDuration,
  passRate,
  recordedResult,
  toolScopeOf,
  type RecordedMessage,
  type ToolScopeFacts,
  type ToolAssertion,
  type ValidationMode,
} from "../test-cases";
import type { ToolScope } from "@/screens/chat/scope-tools";
import { useTestCasesStore } from "../store";

const assistant = (calls: { name: string; arguments: Record<string, unknown> }[], content = ""): RecordedMessage => ({
  role: "assistant",
  content,
  toolCalls: calls.map((c, i) => ({ id: `c${i}`, ...c })),
});
const expect1 = (toolName: string, args: [string, string][] = []): ToolAssertion => ({
  id: "ta",
  toolName,
  arguments: args.map(([key, value]) => ({ key, value })),
});

describe("pass rule", () => {
  const user: RecordedMessage = { role: "user", content: "go" };
  test.each<[string, ToolAssertion[], RecordedMessage[], ValidationMode, boolean]>([
    ["named tool called", [expect1("add")], [user, assistant([{ name: "add", arguments: {} }])], "tool-name", true],
    ["named tool not called", [expect1("add")], [user, assistant([{ name: "echo", arguments: {} }])], "tool-name", false],
    ["expectations without names pass whatever happens", [expect1("")], [user, assistant([], "")], "tool-name", true],
    ["no expectations: any text passes", [], [user, assistant([], "hello")], "tool-name", true],
    ["no expectations: nothing at all fails", [], [user, assistant([], "  ")], "tool-name", false],
    ["tool name mode ignores arguments", [expect1("add", [["a", "9"]])], [assistant([{ name: "add", arguments: { a: 1 } }])], "tool-name", true],
    ["number 5 matches text 5", [expect1("add", [["a", "5"]])], [assistant([{ name: "add", arguments: { a: 5 } }])], "tool-args", true],
    ["case and surrounding blanks do not matter", [expect1("say", [["t", " Hello "]])], [assistant([{ name: "say", arguments: { t: "hello" } }])], "strict", true],
    ["a missing argument reads as empty", [expect1("say", [["t", ""]])], [assistant([{ name: "say", arguments: {} }])], "tool-args", true],
    ["blank keys are skipped", [expect1("say", [["", "x"]])], [assistant([{ name: "say", arguments: {} }])], "tool-args", true],
    ["the first call of that name is the one checked", [expect1("add", [["a", "2"]])], [assistant([{ name: "add", arguments: { a: 1 } }, { name: "add", arguments: { a: 2 } }])], "tool-args", false],
    ["objects that differ do not match", [expect1("f", [["o", '{"x":1}']])], [assistant([{ name: "f", arguments: { o: { x: 2 } } }])], "tool-args", false],
    ["objects that are the same match", [expect1("f", [["o", '{"x":1}']])], [assistant([{ name: "f", arguments: { o: { x: 1 } } }])], "tool-args", true],
  ])("%s", (_label, expected, messages, mode, result) => {
    expect(passes(expected, messages, mode)).toBe(result);
  });

  // In the all-projects mode the chat renames a tool that two projects offer; the call is its project's tool.
  test.each<[string, ToolAssertion[], ValidationMode, boolean]>([
    ["a renamed call matches the expected tool by its own name", [expect1("echo")], "tool-name", true],
    ["and with its arguments", [expect1("echo", [["message", "hi"]])], "tool-args", true],
    ["it is not another tool", [expect1("add")], "tool-name", false],
    ["nor the name the model called", [expect1("echo__Ev_stdio")], "tool-name", false],
  ])("%s", (_label, expected, mode, result) => {
    const renamed: RecordedMessage = {
      role: "assistant",
      content: "",
      toolCalls: [{ id: "c1", name: "echo__Ev_stdio", toolName: "echo", projectName: "Ev stdio", arguments: { message: "hi" } }],
    };
    expect(passes(expected, [user, renamed], mode)).toBe(result);
  });
});

describe("the tools a run offers", () => {
  test.each<[string, ToolScopeFacts, ToolScope]>([
    ["a tab among two connected projects: its own tools", { isAllMode: false, connectedCount: 2, activeTabPath: "stdio://a" }, { kind: "project", projectPath: "stdio://a" }],
    ["a tab whose project is not connected: its own (none)", { isAllMode: false, connectedCount: 1, activeTabPath: "stdio://a" }, { kind: "project", projectPath: "stdio://a" }],
    ["the all-projects mode: every connected project's", { isAllMode: true, connectedCount: 2, activeTabPath: "stdio://a" }, { kind: "all" }],
    ["the all-projects mode with none connected: the tab's", { isAllMode: true, connectedCount: 0, activeTabPath: "stdio://a" }, { kind: "project", projectPath: "stdio://a" }],
    ["no tab: every connected project's", { isAllMode: false, connectedCount: 1, activeTabPath: null }, { kind: "all" }],
    ["no tab and none connected: the active connection's", { isAllMode: false, connectedCount: 0, activeTabPath: null }, { kind: "active" }],
  ])("%s", (_label, facts, scope) => {
    expect(toolScopeOf(facts)).toEqual(scope);
  });
});

describe("generation", () => {
  test("tool list text with and without parameters", () => {
    expect(
      toolListText([
        { name: "add", description: "Adds", inputSchema: { properties: { a: { type: "number", description: "first" }, b: {} } } },
        { name: "ping", inputSchema: { properties: {} } },
      ]),
    ).toBe("- add: Adds\n  Parameters: a (number: first), b (any)\n- ping: No description");
  });

  test("the prompt holds the tool list between its opening line and the instructions", () => {
    const text = generationUserText([{ name: "add", description: "Adds" }]);
    expect(text.startsWith("You are a test case generator for MCP (Model Context Protocol) tools. Given these available tools:\n\n- add: Adds\n\nGenerate 6-10")).toBe(true);
    expect(text).toContain('          "arguments": [{"key": "param_name", "value": "expected_value"}]');
    expect(text.endsWith("Mark negative tests with NEG in the title.")).toBe(true);
  });

  test("a fenced answer is read; cases get defaults and new ids; no list gives nothing", () => {
    const answer = JSON.parse(unfence('Here:\n```json\n{"testCases":[{"title":"Add","expectedToolCalls":[{"toolName":"add","arguments":[{"key":"a","value":5}]}]},{}]}\n```'));
    const cases = generatedCases(answer);
    expect(cases.map((c) => c.title)).toEqual(["Add", "Untitled test"]);
    expect(cases[0].expectedToolCalls[0].arguments).toEqual([{ key: "a", value: "5" }]);
    expect(cases[0].expectedToolCalls[0].id).toMatch(/^ta_\d+_[0-9a-z]{1,6}$/);
    expect(cases[1]).toMatchObject({ scenario: "", userPrompt: "", expectedOutput: "", expectedToolCalls: [] });
    expect(generatedCases({ cases: [] })).toEqual([]);
    expect(unfence("no fence")).toBe("no fence");
  });
});

describe("helpers", () => {
  test.each([
    ["Vague request", "Vague request NEG"],
    ["Vague request NEG", "Vague request"],
    ["NEG vague", "vague"],
    ["a NEG b", "a b"],
  ])("NEG toggle of %j", (before, after) => {
    expect(toggleNeg(before)).toBe(after);
  });

  test("durations, pass rate and recorded results", () => {
    expect([formatRunDuration(999), formatRunDuration(1000), formatRunDuration(12345)]).toEqual(["999ms", "1.0s", "12.3s"]);
    expect([passRate([]), passRate([{ status: "passed" }, { status: "failed" }, { status: "passed" }])]).toEqual([0, 67]);
    expect(recordedResult('{"success":true,"data":{"n":1}}')).toEqual({ n: 1 });
    expect(recordedResult("plain")).toEqual({ content: "plain" });
  });
});

describe("test cases store", () => {
  beforeEach(() => {
    localStorage.clear();
    useTestCasesStore.setState({ testCases: [], runHistory: [], selectedTestCaseId: null, currentProjectId: "default" });
  });

  test("the run history keeps the 200 newest; a run is copied into its case", () => {
    const store = useTestCasesStore.getState();
    const id = store.addTestCase({ title: "t", scenario: "", userPrompt: "p", expectedOutput: "", expectedToolCalls: [] });
    for (let i = 0; i < 201; i++) {
      store.recordTestRun({ testCaseId: id, status: i === 200 ? "failed" : "passed", duration: i, model: "m", messages: [], toolCallsMatched: false, timestamp: `t${i}` });
    }
    const { runHistory, testCases } = useTestCasesStore.getState();
    expect(runHistory).toHaveLength(200);
    expect(runHistory[0].duration).toBe(200);
    expect(runHistory[199].duration).toBe(1);
    expect(testCases[0]).toMatchObject({ status: "failed", lastRunDuration: 200, lastRunAt: "t200" });
    expect(JSON.parse(localStorage.getItem("quillory_test_run_history_default")!)).toHaveLength(200);
  });

  test("a run recorded for the project it started in stays there after the active project changed", () => {
    const store = useTestCasesStore.getState();
    store.loadFromStorage("A");
    const id = store.addTestCase({ title: "in A", scenario: "", userPrompt: "p", expectedOutput: "", expectedToolCalls: [] });
    store.setTestCaseStatus(id, "running", "A");
    store.loadFromStorage("B");
    store.addTestCase({ title: "in B", scenario: "", userPrompt: "p", expectedOutput: "", expectedToolCalls: [] });
    store.recordTestRun({ testCaseId: id, status: "passed", duration: 5, model: "m", messages: [], toolCallsMatched: true, timestamp: "t" }, "A");
    const shown = useTestCasesStore.getState();
    expect([shown.currentProjectId, shown.runHistory, shown.testCases.map((c) => c.title)]).toEqual(["B", [], ["in B"]]);
    expect(JSON.parse(localStorage.getItem("quillory_test_run_history_B")!)).toEqual([]);
    expect(JSON.parse(localStorage.getItem("quillory_test_run_history_A")!).map((r: { testCaseId: string }) => r.testCaseId)).toEqual([id]);
    store.loadFromStorage("A");
    expect(useTestCasesStore.getState().testCases[0]).toMatchObject({ title: "in A", status: "passed", lastRunDuration: 5 });
  });

  test("a stored running reads as not run, unless its run is still going in this page", () => {
    const left = { id: "tc_left", title: "left", scenario: "", userPrompt: "", expectedOutput: "", expectedToolCalls: [], status: "running" };
    localStorage.setItem("quillory_test_cases_C", JSON.stringify([left]));
    const store = useTestCasesStore.getState();
    store.loadFromStorage("C");
    expect(useTestCasesStore.getState().testCases[0].status).toBe("idle");
    expect(store.isRunning("tc_left")).toBe(false);

    const id = store.addTestCase({ title: "going", scenario: "", userPrompt: "", expectedOutput: "", expectedToolCalls: [] });
    store.setTestCaseStatus(id, "running");
    store.loadFromStorage("D");
    store.loadFromStorage("C");
    expect(useTestCasesStore.getState().testCases.map((c) => c.status)).toEqual(["idle", "running"]);
    store.recordTestRun({ testCaseId: id, status: "failed", duration: 1, model: "m", messages: [], toolCallsMatched: false, timestamp: "t" });
    expect(store.isRunning(id)).toBe(false);
  });

  test("cases generated for a project that is no longer shown are stored there, unselected", () => {
    const store = useTestCasesStore.getState();
    store.loadFromStorage("E");
    store.addTestCase({ title: "late", scenario: "", userPrompt: "", expectedOutput: "", expectedToolCalls: [] }, "F");
    expect(useTestCasesStore.getState()).toMatchObject({ testCases: [], selectedTestCaseId: null });
    expect(JSON.parse(localStorage.getItem("quillory_test_cases_F")!).map((c: { title: string }) => c.title)).toEqual(["late"]);
  });

  test("an unreadable key is logged and leaves the lists", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = useTestCasesStore.getState();
    store.addTestCase({ title: "kept", scenario: "", userPrompt: "", expectedOutput: "", expectedToolCalls: [] });
    localStorage.setItem("quillory_test_cases_bad", "{");
    store.loadFromStorage("bad");
    expect(useTestCasesStore.getState().testCases.map((c) => c.title)).toEqual(["kept"]);
    expect(error).toHaveBeenCalledWith("[TestCases] Failed to load from storage:", expect.anything());
    error.mockRestore();
  });
});

describe("generation request and runs", async () => {
  const { generateTestCases, runTestCase } = await import("../run");
  const tc = (expected: ToolAssertion[]) => ({
    id: "tc_1", title: "t", scenario: "", userPrompt: "add 2 and 3", expectedOutput: "", expectedToolCalls: expected, status: "idle" as const,
  });

  test("generation posts the two messages with the account headers and reads a fenced answer", async () => {
    let seen: { url: string; init?: RequestInit } | null = null;
    const fetchImpl = (async (url: RequestInfo | URL, init?: RequestInit) => {
      seen = { url: String(url), init };
      return Response.json({ choices: [{ message: { content: '```json\n{"testCases":[{"title":"Adds"}]}\n```' } }] });
    }) as typeof fetch;
    const cases = await generateTestCases({ gatewayUrl: "http://127.0.0.1:9/", token: "tok", organizationId: "org", model: "m", tools: [{ name: "add" }], fetchImpl });
    expect(cases.map((c) => c.title)).toEqual(["Adds"]);
    expect(seen!.url).toBe("http://127.0.0.1:9/v1/chat/completions");
    const headers = new Headers(seen!.init!.headers);
    expect([headers.get("authorization"), headers.get("x-organization-id")]).toEqual(["Bearer tok", "org"]);
    const body = JSON.parse(String(seen!.init!.body));
    expect(body.messages.map((m: { role: string }) => m.role)).toEqual(["system", "user"]);
    const failing = (async () => new Response("", { status: 502 })) as unknown as typeof fetch;
    await expect(generateTestCases({ gatewayUrl: "http://x", token: null, organizationId: null, model: "m", tools: [], fetchImpl: failing })).rejects.toThrow("Gateway error: 502");
  });

  test("a run records the calls with reduced results, sends one follow-up without per-project credentials, and passes", async () => {
    const passes: boolean[] = [];
    const run = await runTestCase({
      testCase: tc([{ id: "a", toolName: "add", arguments: [{ key: "a", value: "2" }] }]),
      model: "m",
      mode: "tool-args",
      chat: async (messages, perProject) => {
        passes.push(perProject);
        if (messages.length === 1)
          return {
            message: { role: "assistant", content: "" },
            toolCalls: [{ id: "c1", name: "add", arguments: { a: 2, b: 3 } }],
            toolResults: [{ role: "tool", content: '{"success":true,"data":5}', toolCallId: "c1", toolName: "add" }],
          };
        return { message: { role: "assistant", content: "It is 5." } };
      },
    });
    expect(passes).toEqual([true, false]);
    expect(run.status).toBe("passed");
    expect(run.messages.map((m) => m.role)).toEqual(["user", "assistant", "tool", "assistant"]);
    expect(run.messages[1].toolCalls![0].result).toBe(5);
  });

  test("in the all-projects mode a renamed call is recorded with its tool's own name and project, and passes", async () => {
    const offered = assignChatNames([
      { name: "echo", projectPath: "stdio://a", projectName: "Ev stdio" },
      { name: "echo", projectPath: "http://b", projectName: "Ev HTTP" },
      { name: "add", projectPath: "http://b", projectName: "Ev HTTP" },
    ]);
    const run = await runTestCase({
      testCase: tc([{ id: "a", toolName: "echo", arguments: [] }]),
      model: "m",
      mode: "tool-name",
      toolOf: (name) => findChatTool(offered, name),
      chat: async (messages) =>
        messages.length > 1
          ? { message: { role: "assistant", content: "Done." } }
          : {
              message: { role: "assistant", content: "" },
              toolCalls: [
                { id: "c1", name: "echo__Ev_HTTP", arguments: { message: "hi" } },
                { id: "c2", name: "add", arguments: {} },
              ],
              toolResults: [
                { role: "tool", content: "Echo: hi", toolCallId: "c1", toolName: "echo__Ev_HTTP" },
                { role: "tool", content: "3", toolCallId: "c2", toolName: "add" },
              ],
            },
    });
    expect(run.status).toBe("passed");
    expect(run.messages[1].toolCalls).toEqual([
      { id: "c1", name: "echo__Ev_HTTP", toolName: "echo", projectName: "Ev HTTP", arguments: { message: "hi" }, result: { content: "Echo: hi" } },
      { id: "c2", name: "add", arguments: {}, result: 3 },
    ]);
  });

  test("a failing chat records an error run", async () => {
    const run = await runTestCase({
      testCase: tc([]),
      model: "m",
      mode: "tool-name",
      chat: async () => {
        throw new Error("Gateway error: 500");
      },
    });
    expect(run).toMatchObject({ status: "error", errorMessage: "Gateway error: 500", toolCallsMatched: false });
    expect(run.messages[1].content).toBe("Error: Gateway error: 500");
  });
});
