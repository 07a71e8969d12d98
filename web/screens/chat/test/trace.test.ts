import { describe, expect, test } from "vitest";
import { formatDetailDuration, formatDuration, formatSize, formatTokens, layoutNodes, playbackOrder, traceId } from "../trace/format";
import { OpsRecorder } from "../trace/recorder";
import { createOpsTraceStore } from "../trace/store";

function recorded() {
  let clock = 1000;
  const store = createOpsTraceStore();
  const recorder = new OpsRecorder(store, () => clock);
  recorder.startTurn("Show me the weather in a very long sentence here", false);
  recorder.startLLMCall("openrouter", "openrouter/auto");
  clock += 250;
  recorder.completeLLMCall(100, 20);
  recorder.startToolCall("c1", "weather", { city: "Oslo" });
  clock += 40;
  const result = recorder.completeToolCall("c1", "weather", { temp: 3 });
  recorder.trackWidget("ui://weather", "weather", { temp: 3 }, result);
  recorder.startLLMCall("openrouter", "openrouter/auto");
  recorder.errorLLMCall();
  recorder.startToolCall("c2", "weather", {});
  recorder.completeToolCall("c2", "weather", "nope", "failed");
  recorder.trackResponse("It is 3 degrees", 4);
  return store;
}

describe("operations trace", () => {
  test("a turn's steps become linked nodes in order, and the turn ends on the response", () => {
    const store = recorded();
    const session = store.getState().currentSession!;
    expect(session.nodes.map((n) => [n.type, n.data.status])).toEqual([
      ["user_prompt", "success"],
      ["llm_call", "success"],
      ["tool_call", "success"],
      ["tool_result", "success"],
      ["widget_render", "success"],
      ["llm_call", "error"],
      ["tool_call", "error"],
      ["tool_result", "error"],
      ["llm_response", "success"],
    ]);
    const ids = session.nodes.map((n) => n.id);
    expect(session.edges.map((e) => [ids.indexOf(e.source), ids.indexOf(e.target)])).toEqual([
      [0, 1], [1, 2], [2, 3], [3, 4], [4, 5], [5, 6], [6, 7], [7, 8],
    ]);
    expect(session.nodes[1]).toMatchObject({ duration: 250, data: { label: "openrouter / openrouter/auto", totalTokens: 120 } });
    expect(session.nodes[3].data).toMatchObject({ label: "Result", resultSize: JSON.stringify({ temp: 3 }).length });
    expect(session.nodes[7].data).toMatchObject({ label: "Error", error: "failed", resultSize: 4 });
    expect(session.turns).toHaveLength(1);
    expect(session.turns[0]).toMatchObject({ promptPreview: "Show me the weather in a very long sente...", nodeCount: 9, hasError: true });
    expect(session.turns[0].endTime).toBeTypeOf("number");
    expect(store.getState().currentTurnId).toBeNull();
  });

  test("the summary counts model calls with responses, tools, widgets and failed results", () => {
    const summary = recorded().getState().getSummary();
    expect(summary).toEqual({
      totalTokens: 120, inputTokens: 100, outputTokens: 20, estimatedCost: 0, totalDuration: 290,
      toolCalls: 2, llmCalls: 3, widgetRenders: 1, errors: 1,
    });
  });

  test("a step without a current turn opens a Continuation; an edge is kept once", () => {
    const store = createOpsTraceStore();
    const first = store.getState().addNode("tool_call", { status: "running", label: "t" });
    const prompt = store.getState().addNode("user_prompt", { status: "success", label: "User", content: "" });
    expect(store.getState().currentSession!.turns.map((t) => t.promptPreview)).toEqual(["Continuation"]);
    store.getState().endTurn();
    store.getState().addNode("user_prompt", { status: "success", label: "User", content: "" });
    expect(store.getState().currentSession!.turns.map((t) => t.promptPreview)).toEqual(["Continuation", "New conversation"]);
    store.getState().addEdge(first, prompt);
    store.getState().addEdge(first, prompt);
    expect(store.getState().currentSession!.edges).toEqual([{ id: `edge_${first}_${prompt}`, source: first, target: prompt, turnId: expect.any(String) }]);
  });

  test("layout rows by turn, playback in time order, ids", () => {
    const store = createOpsTraceStore();
    const s = () => store.getState();
    s().startTurn("one");
    const a = s().addNode("user_prompt", { status: "success", label: "User", content: "one" });
    const b = s().addNode("llm_call", { status: "success", label: "x" });
    s().endTurn();
    s().startTurn("two");
    const c = s().addNode("user_prompt", { status: "success", label: "User", content: "two" });
    const { nodes, turns } = s().currentSession!;
    const all = layoutNodes(nodes, turns, null);
    expect([all.get(a), all.get(b), all.get(c)]).toEqual([{ x: 60, y: 80 }, { x: 260, y: 80 }, { x: 60, y: 260 }]);
    expect(layoutNodes(nodes, turns, turns[1].id).get(c)).toEqual({ x: 60, y: 80 });
    expect(playbackOrder(nodes)).toEqual([a, b, c]);
    expect(traceId()).toMatch(/^ops_\d{13}_[0-9a-z]{7}$/);
    expect(traceId(1, () => 0.5)).toMatch(/^ops_1_[0-9a-z]{7}$/);
  });

  test("number forms", () => {
    expect([999, 1000, 1500, 1000000, 2500000].map(formatTokens)).toEqual(["999", "1.0k", "1.5k", "1.0M", "2.5M"]);
    expect([999, 1000, 59999, 60000, 90000].map(formatDuration)).toEqual(["999ms", "1.0s", "60.0s", "1.0m", "1.5m"]);
    expect([1023, 1024, 1536, 1048576].map(formatSize)).toEqual(["1023 B", "1.0 KB", "1.5 KB", "1.0 MB"]);
    expect([999, 1234].map(formatDetailDuration)).toEqual(["999ms", "1.23s"]);
  });
});
