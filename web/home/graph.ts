// The home canvas's graph as plain records: the agent in the middle, one node
// per prompt, resource, tool and task-like tool in fixed grids, an edge from the
// agent to each, and the chip filter over them. No drawing code here, so the
// graph view's code is fetched only when a graph is shown.
import type { McpPrompt, McpResource, McpTool } from "@/stores/lumbra-store";

export type ItemKind = "tool" | "task" | "resource" | "prompt";
export type NodeKind = "agent" | ItemKind;
export type Chip = "all" | ItemKind;

export const AGENT_ID = "agent-root";
export const AGENT_LABEL = "Ferrowyn Agent";
export const AGENT_POSITION = { x: 536, y: 286 } as const;
export const STEP_X = 225;
export const STEP_Y = 145;
/** With more tools than this the graph is not drawn. */
export const CANVAS_TOOL_LIMIT = 20;

export const KIND_COLOURS: Record<ItemKind, string> = {
  tool: "#14b8a6",
  task: "#8b5cf6",
  resource: "#6366f1",
  prompt: "#f59e0b",
};

export const TASK_WORDS = [
  "task",
  "job",
  "run",
  "execute",
  "queue",
  "schedule",
  "trigger",
  "dispatch",
  "workflow",
  "pipeline",
  "batch",
] as const;

export interface Position {
  x: number;
  y: number;
}

export type NodeData = { tool: McpTool } | { resource: McpResource } | { prompt: McpPrompt } | { label: string };

export interface CanvasNode {
  id: string;
  type: NodeKind;
  position: Position;
  data: NodeData;
  draggable: true;
}

export interface CanvasEdge {
  id: string;
  source: typeof AGENT_ID;
  /** Items above the agent leave from its top, those below from its bottom. */
  sourceHandle: "top" | "bottom";
  target: string;
  animated: true;
  style: { stroke: string; strokeWidth: number; opacity: number };
  markerEnd: { type: "arrowclosed"; color: string; width: number; height: number };
}

export interface Graph {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
}

export interface GraphLists {
  tools: McpTool[];
  resources: McpResource[];
  prompts: McpPrompt[];
}

/** Substrings, not words: a description mentioning a "runtime" makes a task. */
export function isTaskLike(tool: Pick<McpTool, "name" | "description">): boolean {
  const name = typeof tool.name === "string" ? tool.name.toLowerCase() : "";
  const description = typeof tool.description === "string" ? tool.description.toLowerCase() : "";
  return TASK_WORDS.some((word) => name.includes(word) || description.includes(word));
}

export function gridPosition(origin: Position, columns: number, n: number): Position {
  return { x: origin.x + (n % columns) * STEP_X, y: origin.y + STEP_Y * Math.floor(n / columns) };
}

interface Grid {
  kind: ItemKind;
  origin: (count: number) => Position;
  columns: number;
  handle: CanvasEdge["sourceHandle"];
}

const GRIDS: Record<ItemKind, Grid> = {
  prompt: { kind: "prompt", origin: () => ({ x: -80, y: -30 }), columns: 2, handle: "top" },
  resource: { kind: "resource", origin: () => ({ x: 850, y: -30 }), columns: 2, handle: "top" },
  tool: { kind: "tool", origin: (count) => ({ x: 600 - (STEP_X * Math.min(count, 4)) / 2 + 80, y: 570 }), columns: 4, handle: "bottom" },
  task: { kind: "task", origin: (count) => ({ x: 600 - (STEP_X * Math.min(count, 3)) / 2, y: 790 }), columns: 3, handle: "bottom" },
};

function edgeTo(target: string, kind: ItemKind, handle: CanvasEdge["sourceHandle"]): CanvasEdge {
  const colour = KIND_COLOURS[kind];
  return {
    id: `e-root-${target}`,
    source: AGENT_ID,
    sourceHandle: handle,
    target,
    animated: true,
    style: { stroke: colour, strokeWidth: 1.5, opacity: 0.25 },
    markerEnd: { type: "arrowclosed", color: colour, width: 14, height: 14 },
  };
}

export function buildGraph({ tools, resources, prompts }: GraphLists): Graph {
  const nodes: CanvasNode[] = [
    { id: AGENT_ID, type: "agent", position: { ...AGENT_POSITION }, data: { label: AGENT_LABEL }, draggable: true },
  ];
  const edges: CanvasEdge[] = [];
  const used = new Set<string>([AGENT_ID]);
  // The same tool name from two projects (all-projects mode) would give two
  // nodes one id, and the view keeps only one of them: a repeat gets a suffix.
  const uniqueId = (id: string) => {
    let candidate = id;
    for (let n = 2; used.has(candidate); n++) candidate = `${id}#${n}`;
    used.add(candidate);
    return candidate;
  };
  const place = (kind: ItemKind, items: Array<{ id: string; data: NodeData }>) => {
    const grid = GRIDS[kind];
    const origin = grid.origin(items.length);
    items.forEach((item, n) => {
      const id = uniqueId(item.id);
      nodes.push({ id, type: kind, position: gridPosition(origin, grid.columns, n), data: item.data, draggable: true });
      edges.push(edgeTo(id, kind, grid.handle));
    });
  };
  const plainTools = tools.filter((tool) => !isTaskLike(tool));
  const taskTools = tools.filter((tool) => isTaskLike(tool));
  place("prompt", prompts.map((prompt) => ({ id: `prompt-${prompt.name}`, data: { prompt } })));
  place("resource", resources.map((resource) => ({ id: `resource-${resource.uri}`, data: { resource } })));
  place("tool", plainTools.map((tool) => ({ id: `tool-${tool.name}`, data: { tool } })));
  place("task", taskTools.map((tool) => ({ id: `task-${tool.name}`, data: { tool } })));
  return { nodes, edges };
}

/** "All" keeps everything; a kind keeps the agent, that kind's nodes and the edges into them. */
export function filterGraph(graph: Graph, chip: Chip): Graph {
  if (chip === "all") return graph;
  const nodes = graph.nodes.filter((node) => node.type === "agent" || node.type === chip);
  const kept = new Set(nodes.map((node) => node.id));
  return { nodes, edges: graph.edges.filter((edge) => kept.has(edge.target)) };
}

export type ChipCounts = Record<Chip, number>;

export function chipCounts({ tools, resources, prompts }: GraphLists): ChipCounts {
  const tasks = tools.filter((tool) => isTaskLike(tool)).length;
  return {
    all: tools.length + resources.length + prompts.length,
    tool: tools.length - tasks,
    task: tasks,
    resource: resources.length,
    prompt: prompts.length,
  };
}

export const CHIPS: Array<[Chip, string]> = [
  ["all", "All"],
  ["tool", "Tools"],
  ["task", "Tasks"],
  ["resource", "Resources"],
  ["prompt", "Prompts"],
];

/** A chip's text: its name, and its count when there is something to count. */
export function chipLabel(label: string, count: number): string {
  return count > 0 ? `${label} ${count}` : label;
}

/** Ids in order-free form: dragging keeps positions until this key changes. */
export function idsKey(nodes: ReadonlyArray<{ id: string }>): string {
  return nodes
    .map((node) => node.id)
    .sort()
    .join("\n");
}

/**
 * The nodes to show after the computed graph changed: the computed layout when
 * the set of ids changed, otherwise the fresh records at the positions the user
 * dragged them to.
 */
export function nextNodes<N extends { id: string; position: Position }>(shown: N[], computed: N[]): N[] {
  if (idsKey(shown) !== idsKey(computed)) return computed;
  const dragged = new Map(shown.map((node) => [node.id, node.position]));
  return computed.map((node) => ({ ...node, position: dragged.get(node.id) ?? node.position }));
}
