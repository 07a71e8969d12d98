"use client";

// The graph view. The screen loads this file on demand, so the node-graph
// library is fetched only when a graph is first shown.
import "@xyflow/react/dist/style.css";
import "./canvas-graph.css";
import { useEffect, useRef } from "react";
import { Background, BackgroundVariant, Controls, ReactFlow, useNodesState, type Edge, type Node, type ReactFlowInstance } from "@xyflow/react";
import { useTheme } from "@/theme/theme";
import { idsKey, measuredChanges, nextNodes, type CanvasNode, type CardHeights, type Graph } from "./graph";
import { useFlowSteps } from "./flow-steps";
import { NODE_TYPES } from "./NodeCards";
import { useWindowInUse } from "./window-active";

export interface CanvasGraphProps {
  graph: Graph;
  onNodeClick: (node: CanvasNode) => void;
  /** The card heights the layout used; new measurements go to `onMeasured`. */
  heights?: CardHeights;
  onMeasured?: (heights: CardHeights) => void;
}

// Enter and Space open a tool the way a click does; the library's own use of
// them (selecting the node) goes on beside it.
const NODE_DESCRIPTION = {
  "node.a11yDescription.default": "Press enter or space to open a tool. Once a node is selected, the arrow keys move it.",
} as const;

/** The node a key went to, when the key opens it: Enter or Space on the node's own box, not on something inside it. */
function openedByKey(event: Pick<KeyboardEvent, "key" | "target">, nodes: ReadonlyArray<CanvasNode>): CanvasNode | null {
  if (event.key !== "Enter" && event.key !== " ") return null;
  const target = event.target;
  if (!(target instanceof HTMLElement) || !target.classList.contains("react-flow__node")) return null;
  return nodes.find((node) => node.id === target.dataset.id) ?? null;
}

const DOT_COLOURS = { dark: "#27272a", light: "#e4e4e7" } as const;
// A margin of 0.15 of the view on every side; a bare number would be pixels.
const FIT_VIEW = { padding: "15%" } as const;

export default function CanvasGraph({ graph, onNodeClick, heights, onMeasured }: CanvasGraphProps) {
  const { theme } = useTheme();
  const active = useWindowInUse();
  const container = useRef<HTMLDivElement | null>(null);
  useFlowSteps(container, active);
  const [nodes, setNodes, onNodesChange] = useNodesState<Node>(graph.nodes as Node[]);
  const dragged = useRef(new Set<string>());
  const flow = useRef<ReactFlowInstance | null>(null);

  // Dragged positions stand until the set of shown ids changes; the others
  // follow the layout as it settles on the cards' drawn heights.
  useEffect(() => {
    setNodes((shown) => {
      if (idsKey(shown) !== idsKey(graph.nodes)) dragged.current.clear();
      return nextNodes(shown, graph.nodes as Node[], dragged.current);
    });
  }, [graph.nodes, setNodes]);

  // Once drawn, the cards' real heights replace the layout's guesses.
  const laidOut = useRef(false);
  useEffect(() => {
    if (!onMeasured) return;
    const changed = measuredChanges(nodes, heights ?? new Map());
    if (changed) {
      laidOut.current = true;
      onMeasured(changed);
    }
  }, [nodes, heights, onMeasured]);

  // A layout that settled after the first fit is fitted again once its nodes have moved.
  const refit = useRef(false);
  useEffect(() => {
    if (laidOut.current) refit.current = true;
  }, [heights]);
  useEffect(() => {
    if (!refit.current) return;
    refit.current = false;
    void flow.current?.fitView(FIT_VIEW);
  }, [nodes]);

  // Settled: every card is measured, the layout used those heights and the cards stand where it put them.
  const planned = new Map(graph.nodes.map((node) => [node.id, node.position]));
  const settled =
    nodes.length > 0 &&
    nodes.every((node) => typeof node.measured?.height === "number") &&
    measuredChanges(nodes, heights ?? new Map()) === null &&
    // eslint-disable-next-line react-hooks/refs -- the drag-stop handler marks a node before React draws the position change it batches with
    nodes.every((node) => {
      const at = planned.get(node.id);
      return dragged.current.has(node.id) || (at !== undefined && at.x === node.position.x && at.y === node.position.y);
    });

  return (
    <div
      ref={container}
      className="canvas-graph h-full w-full"
      data-testid="canvas-graph"
      data-layout={settled ? "settled" : "settling"}
      data-motion={active ? "running" : "paused"}
    >
      <ReactFlow
        nodes={nodes}
        edges={graph.edges as Edge[]}
        nodeTypes={NODE_TYPES}
        onNodesChange={onNodesChange}
        onNodeDragStop={(_event, node) => dragged.current.add(node.id)}
        onInit={(instance) => {
          flow.current = instance;
        }}
        onNodeClick={(_event, node) => onNodeClick(node as unknown as CanvasNode)}
        onKeyDown={(event) => {
          const node = openedByKey(event, graph.nodes);
          if (!node) return;
          event.preventDefault();
          onNodeClick(node);
        }}
        ariaLabelConfig={NODE_DESCRIPTION}
        // The edges say nothing a node does not: Tab goes from card to card.
        edgesFocusable={false}
        // The canvas shows the server: no key takes a card off it.
        deleteKeyCode={null}
        nodesConnectable={false}
        fitView
        fitViewOptions={FIT_VIEW}
        minZoom={0.2}
        maxZoom={2}
        forceColorMode={theme}
        attributionPosition="bottom-left"
      >
        <Background variant={BackgroundVariant.Dots} gap={24} size={1} color={DOT_COLOURS[theme]} />
        {/* At the top: the bottom right corner is where reload notices appear. */}
        <Controls position="top-right" showInteractive={false} />
      </ReactFlow>
    </div>
  );
}
