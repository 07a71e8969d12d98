import { describe, expect, test } from "vitest";
import type { McpTool } from "@/stores/lumbra/lumbra-store";
import { estimatedCardHeight } from "../cards";
import { buildGraph, CARD_WIDTH, chipCounts, filterGraph, isTaskLike, measuredChanges, nextNodes, type CanvasNode, type GraphLists } from "../graph";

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

describe("no two cards overlap", () => {
  const long = "Reads the complete contents of several files at once, far more than two lines of a card can hold";
  const schema = (n: number) => ({ properties: Object.fromEntries(Array.from({ length: n }, (_, i) => [`argument_${i}`, {}])) });
  const mixedTools = (n: number): McpTool[] =>
    Array.from({ length: n }, (_, i) => ({
      name: i % 3 === 2 ? `run_${i}` : `tool_${i}`,
      description: i % 2 === 0 ? long : "Short",
      inputSchema: schema(i % 5),
    }));
  const sideLists = {
    prompts: Array.from({ length: 5 }, (_, i) => ({ name: `prompt_${i}`, description: long, arguments: [{ name: "a" }, { name: "b" }] })),
    resources: Array.from({ length: 5 }, (_, i) => ({ uri: `file:///very/long/path/${i}.json`, name: `r${i}`, description: long, mimeType: "application/json" })),
  };
  const heightsOf = (nodes: CanvasNode[], measured: Map<string, number>) =>
    new Map(nodes.map((node) => [node.id, measured.get(node.id) ?? estimatedCardHeight(node.type, Object.values(node.data)[0] as never)]));
  function overlaps(nodes: CanvasNode[], heights: Map<string, number>): string[] {
    const found: string[] = [];
    nodes.forEach((a, i) =>
      nodes.slice(i + 1).forEach((b) => {
        const [ha, hb] = [heights.get(a.id)!, heights.get(b.id)!];
        const apart =
          a.position.x + CARD_WIDTH <= b.position.x ||
          b.position.x + CARD_WIDTH <= a.position.x ||
          a.position.y + ha <= b.position.y ||
          b.position.y + hb <= a.position.y;
        if (!apart) found.push(`${a.id} / ${b.id}`);
      }),
    );
    return found;
  }

  test.each(Array.from({ length: 20 }, (_, i) => i + 1))("%i tools with tasks, prompts and resources", (n) => {
    const l = { tools: mixedTools(n), ...sideLists };
    const estimated = buildGraph(l);
    expect(overlaps(estimated.nodes, heightsOf(estimated.nodes, new Map()))).toEqual([]);
    // Measured cards taller than any guess push the rows under them down.
    const tall = new Map(estimated.nodes.filter((_, i) => i % 4 === 1).map((node) => [node.id, 260]));
    const measured = buildGraph(l, tall);
    expect(overlaps(measured.nodes, heightsOf(measured.nodes, tall))).toEqual([]);
  });

  test("cards that fit keep their fixed places; a taller row moves only what is below it", () => {
    const l = lists({ tools: [...plain(4), ...tasks(2)] });
    expect(positions(l, "task")).toEqual([[375, 790], [600, 790]]);
    const graph = buildGraph(lists({ tools: [...plain(5), ...tasks(2)] }), new Map([["tool-plain_4", 200]]));
    const at = (id: string) => graph.nodes.find((node) => node.id === id)!.position;
    expect([at("tool-plain_0"), at("tool-plain_4")]).toEqual([{ x: 230, y: 570 }, { x: 230, y: 715 }]);
    expect(at("task-job_0")).toEqual({ x: 375, y: 715 + 200 + 16 });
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

  test("a dragged card keeps its place while the set of ids stands; the others follow the layout", () => {
    const shown = [at("a", 500), at("b", 600)];
    const dragged = new Set(["b"]);
    expect(nextNodes(shown, [at("b", 2), at("a", 1)], dragged).map((n) => [n.id, n.position.x])).toEqual([
      ["b", 600],
      ["a", 1],
    ]);
    expect(nextNodes(shown, [at("a", 1)], dragged).map((n) => n.position.x)).toEqual([1]);
    expect(nextNodes(shown, [at("a", 1), at("b", 3), at("c", 3)], dragged).map((n) => n.position.x)).toEqual([1, 3, 3]);
  });

  test("measured heights are taken when they differ from the ones used", () => {
    const known = new Map([["a", 100]]);
    expect(measuredChanges([{ id: "a", measured: { height: 100.4 } }, { id: "b" }], known)).toBeNull();
    expect(measuredChanges([{ id: "a", measured: { height: 140 } }, { id: "b", measured: { height: 90 } }], known)).toEqual(
      new Map([["a", 140], ["b", 90]]),
    );
  });
});
