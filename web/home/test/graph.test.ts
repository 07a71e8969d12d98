import { describe, expect, test } from "vitest";
import type { McpTool } from "@/stores/lumbra-store";
import { buildGraph, chipCounts, filterGraph, isTaskLike, nextNodes, type GraphLists } from "../graph";

const plain = (n: number): McpTool[] => Array.from({ length: n }, (_, i) => ({ name: `plain_${i}`, description: "Adds numbers" }));
const tasks = (n: number): McpTool[] => Array.from({ length: n }, (_, i) => ({ name: `job_${i}` }));
const lists = (over: Partial<GraphLists>): GraphLists => ({ tools: [], resources: [], prompts: [], ...over });
const positions = (l: GraphLists, type: string) =>
  buildGraph(l)
    .nodes.filter((node) => node.type === type)
    .map((node) => [node.position.x, node.position.y]);

describe("layout", () => {
  test.each([
    ["1 tool", lists({ tools: plain(1) }), "tool", [[567.5, 570]]],
    ["4 tools", lists({ tools: plain(4) }), "tool", [[230, 570], [455, 570], [680, 570], [905, 570]]],
    ["5 tools: four then one", lists({ tools: plain(5) }), "tool", [[230, 570], [455, 570], [680, 570], [905, 570], [230, 715]]],
    ["9 tools: three rows", lists({ tools: plain(9) }), "tool", [
      [230, 570], [455, 570], [680, 570], [905, 570],
      [230, 715], [455, 715], [680, 715], [905, 715],
      [230, 860],
    ]],
    ["3 tasks", lists({ tools: tasks(3) }), "task", [[262.5, 790], [487.5, 790], [712.5, 790]]],
    ["4 tasks", lists({ tools: tasks(4) }), "task", [[262.5, 790], [487.5, 790], [712.5, 790], [262.5, 935]]],
    ["1 task", lists({ tools: tasks(1) }), "task", [[487.5, 790]]],
    ["3 prompts in 2 columns", lists({ prompts: [{ name: "a" }, { name: "b" }, { name: "c" }] }), "prompt", [[-80, -30], [145, -30], [-80, 115]]],
    ["3 resources in 2 columns", lists({ resources: [{ uri: "r://1" }, { uri: "r://2" }, { uri: "r://3" }] }), "resource", [
      [850, -30], [1075, -30], [850, 115],
    ]],
  ])("%s", (_name, l, type, expected) => {
    expect(positions(l, type)).toEqual(expected);
  });

  test("each kind's origin counts only its own items; kinds in order after the agent; empty kinds absent", () => {
    const graph = buildGraph(lists({ tools: [...plain(2), ...tasks(1)], prompts: [{ name: "greet" }], resources: [] }));
    expect(graph.nodes.map((node) => [node.id, node.type, node.position.x, node.position.y])).toEqual([
      ["agent-root", "agent", 536, 286],
      ["prompt-greet", "prompt", -80, -30],
      ["tool-plain_0", "tool", 455, 570],
      ["tool-plain_1", "tool", 680, 570],
      ["task-job_0", "task", 487.5, 790],
    ]);
    expect(graph.nodes[0].data).toEqual({ label: "Ferrowyn Agent" });
    expect(graph.nodes.every((node) => node.draggable)).toBe(true);
  });

  test("every item gets an animated edge from the agent in its kind's colour", () => {
    const graph = buildGraph(lists({ tools: [{ name: "echo" }], resources: [{ uri: "fixture://readme" }] }));
    expect(graph.edges).toEqual([
      {
        id: "e-root-resource-fixture://readme",
        source: "agent-root",
        sourceHandle: "top",
        target: "resource-fixture://readme",
        animated: true,
        style: { stroke: "#6366f1", strokeWidth: 1.5, opacity: 0.25 },
        markerEnd: { type: "arrowclosed", color: "#6366f1", width: 14, height: 14 },
      },
      {
        id: "e-root-tool-echo",
        source: "agent-root",
        sourceHandle: "bottom",
        target: "tool-echo",
        animated: true,
        style: { stroke: "#14b8a6", strokeWidth: 1.5, opacity: 0.25 },
        markerEnd: { type: "arrowclosed", color: "#14b8a6", width: 14, height: 14 },
      },
    ]);
  });

  test("the same tool name from two projects gives two nodes with distinct ids", () => {
    const graph = buildGraph(lists({ tools: [{ name: "echo", projectId: "/a" }, { name: "echo", projectId: "/b" }] }));
    const ids = graph.nodes.map((node) => node.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.slice(1)).toEqual(["tool-echo", "tool-echo#2"]);
  });
});

describe("task-like tools", () => {
  test.each([
    [{ name: "run_report" }, true],
    [{ name: "RunReport" }, true],
    [{ name: "info", description: "Shows the Node.js runtime version" }, true],
    [{ name: "info", description: "Enqueues a message" }, true],
    [{ name: "info", description: "Sends a message" }, false],
    [{ name: "nightly_batch" }, true],
    [{ name: "echo", description: "Echoes the given text" }, false],
    [{ name: "add" }, false],
    [{ name: "send", description: 42 as unknown as string }, false],
  ])("%j is task-like: %s", (tool, expected) => {
    expect(isTaskLike(tool)).toBe(expected);
  });
});

describe("filter and counts", () => {
  const l = lists({ tools: [{ name: "echo" }, { name: "run_job" }], prompts: [{ name: "greet" }, { name: "bye" }], resources: [{ uri: "r://1" }] });
  const graph = buildGraph(l);

  test("the Prompts chip keeps the agent, the prompts and their edges", () => {
    const shown = filterGraph(graph, "prompt");
    expect(shown.nodes.map((node) => node.id)).toEqual(["agent-root", "prompt-greet", "prompt-bye"]);
    expect(shown.edges.map((edge) => edge.id)).toEqual(["e-root-prompt-greet", "e-root-prompt-bye"]);
    expect(filterGraph(graph, "all")).toBe(graph);
  });

  test("All counts every tool, task-like ones included", () => {
    expect(chipCounts(l)).toEqual({ all: 5, tool: 1, task: 1, resource: 1, prompt: 2 });
  });
});

describe("dragged positions", () => {
  const at = (id: string, x: number) => ({ id, position: { x, y: 0 }, data: id });

  test("kept while the set of ids stands, reset when it changes", () => {
    const shown = [at("a", 500), at("b", 600)];
    expect(nextNodes(shown, [at("b", 2), at("a", 1)]).map((n) => [n.id, n.position.x])).toEqual([
      ["b", 600],
      ["a", 500],
    ]);
    expect(nextNodes(shown, [at("a", 1)]).map((n) => n.position.x)).toEqual([1]);
    expect(nextNodes(shown, [at("a", 1), at("c", 3)]).map((n) => n.position.x)).toEqual([1, 3]);
  });
});
