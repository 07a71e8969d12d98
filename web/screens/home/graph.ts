// The home canvas's graph as plain records: the agent in the middle, one node
// per prompt, resource, tool and task-like tool in fixed grids, an edge from the
// agent to each, and the chip filter over them. No drawing code here, so the
// graph view's code is fetched only when a graph is shown.
import type { McpPrompt, McpResource, McpTool } from "@/stores/lumbra/lumbra-store";
import { estimatedCardHeight, type ItemKind } from "./cards";

export type { ItemKind };
export type NodeKind = "agent" | ItemKind;
export type Chip = "all" | ItemKind;

export const AGENT_ID = "agent-root";
export const AGENT_LABEL = "Ferrowyn Agent";
export const AGENT_POSITION = { x: 536, y: 286 } as const;
export const STEP_X = 225;
export const STEP_Y = 145;
export const CARD_WIDTH = 200;
/** The least free space under a card before the next row. */
export const ROW_GAP = 16;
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
  /** A tool or task card opens its panel, by click or by Enter and Space: a button to assistive technology. */
  ariaRole?: "button";
  ariaLabel?: string;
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

// A description can run to megabytes (about 40 ms to lower-case and search at
// 5 MB), and each drawing of the graph asks for every tool up to three times:
// each tool object is told once (a list answered again keeps the objects of
// the tools that did not change).
const taskLike = new WeakMap<object, boolean>();

/** Substrings, not words: a description mentioning a "runtime" makes a task. */
export function isTaskLike(tool: Pick<McpTool, "name" | "description">): boolean {
  const known = taskLike.get(tool);
  if (known !== undefined) return known;
  const name = typeof tool.name === "string" ? tool.name.toLowerCase() : "";
  const description = typeof tool.description === "string" ? tool.description.toLowerCase() : "";
  const told = TASK_WORDS.some((word) => name.includes(word) || description.includes(word));
  taskLike.set(tool, told);
  return told;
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

/** Drawn card heights by node id, as the view measured them. */
export type CardHeights = ReadonlyMap<string, number>;

type Placed = { id: string; kind: NodeKind; data: NodeData; item: Record<string, unknown> };

export function buildGraph({ tools, resources, prompts }: GraphLists, measured: CardHeights = new Map()): Graph {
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
  const heightOf = ({ id, kind, item }: Omit<Placed, "data">) => measured.get(id) ?? estimatedCardHeight(kind, item);
  let bottom = AGENT_POSITION.y + heightOf({ id: AGENT_ID, kind: "agent", item: {} });

  // A row stands one step below the row above it, or lower when a card of
  // that row is taller than the step; a kind below the agent starts under
  // everything placed before it.
  const place = (kind: ItemKind, items: Array<{ id: string; data: NodeData; item: Record<string, unknown> }>, below: boolean) => {
    if (items.length === 0) return;
    const grid = GRIDS[kind];
    const origin = grid.origin(items.length);
    const placed = items.map((item) => ({ ...item, kind, id: uniqueId(item.id) }));
    let rowY = below ? Math.max(origin.y, bottom + ROW_GAP) : origin.y;
    for (let start = 0; start < placed.length; start += grid.columns) {
      const row = placed.slice(start, start + grid.columns);
      const tallest = Math.max(...row.map(heightOf));
      row.forEach((item, column) => {
        // Named by what the card shows (caption, title, description), so a
        // spoken name and the visible text agree.
        const opens = kind === "tool" || kind === "task" ? { ariaRole: "button" as const } : {};
        nodes.push({ id: item.id, type: kind, position: { x: origin.x + column * STEP_X, y: rowY }, data: item.data, draggable: true, ...opens });
        edges.push(edgeTo(item.id, kind, grid.handle));
      });
      bottom = Math.max(bottom, rowY + tallest);
      rowY += Math.max(STEP_Y, tallest + ROW_GAP);
    }
  };
  const plainTools = tools.filter((tool) => !isTaskLike(tool));
  const taskTools = tools.filter((tool) => isTaskLike(tool));
  place("prompt", prompts.map((prompt) => ({ id: `prompt-${prompt.name}`, data: { prompt }, item: prompt })), false);
  place("resource", resources.map((resource) => ({ id: `resource-${resource.uri}`, data: { resource }, item: resource })), false);
  place("tool", plainTools.map((tool) => ({ id: `tool-${tool.name}`, data: { tool }, item: tool })), true);
  place("task", taskTools.map((tool) => ({ id: `task-${tool.name}`, data: { tool }, item: tool })), true);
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
 * the set of ids changed, otherwise the fresh records, those the user dragged
 * at the positions they were dragged to.
 */
export function nextNodes<N extends { id: string; position: Position }>(shown: N[], computed: N[], dragged: ReadonlySet<string>): N[] {
  if (idsKey(shown) !== idsKey(computed)) return computed;
  // What the view added to a shown node (its measured size, the selection) stays, so it is not measured afresh.
  const before = new Map(shown.map((node) => [node.id, node]));
  return computed.map((node) => {
    const prev = before.get(node.id);
    return prev ? { ...prev, ...node, position: dragged.has(node.id) ? prev.position : node.position } : node;
  });
}

/**
 * The known heights with the view's measurements folded in, or null when no
 * card's drawn height differs from the one the layout used.
 */
export function measuredChanges(nodes: ReadonlyArray<{ id: string; measured?: { height?: number } }>, known: CardHeights): CardHeights | null {
  let next: Map<string, number> | null = null;
  for (const node of nodes) {
    const height = node.measured?.height;
    if (typeof height !== "number" || height <= 0) continue;
    const before = known.get(node.id);
    if (before !== undefined && Math.abs(before - height) < 1) continue;
    next ??= new Map(known);
    next.set(node.id, height);
  }
  return next;
}
