"use client";

// The graph view. The screen loads this file on demand, so the node-graph
// library is fetched only when a graph is first shown.
import "@xyflow/react/dist/style.css";
import { useEffect } from "react";
import { Background, BackgroundVariant, Controls, ReactFlow, useNodesState, type Edge, type Node } from "@xyflow/react";
import { useTheme } from "@/shell/theme";
import { nextNodes, type CanvasNode, type Graph } from "./graph";
import { NODE_TYPES } from "./NodeCards";

export interface CanvasGraphProps {
  graph: Graph;
  onNodeClick: (node: CanvasNode) => void;
}

const DOT_COLOURS = { dark: "#27272a", light: "#e4e4e7" } as const;
// A margin of 0.15 of the view on every side; a bare number would be pixels.
const FIT_VIEW = { padding: "15%" } as const;

export default function CanvasGraph({ graph, onNodeClick }: CanvasGraphProps) {
  const { theme } = useTheme();
  const [nodes, setNodes, onNodesChange] = useNodesState<Node>(graph.nodes as Node[]);

  // Dragged positions stand until the set of shown ids changes.
  useEffect(() => {
    setNodes((shown) => nextNodes(shown, graph.nodes as Node[]));
  }, [graph.nodes, setNodes]);

  return (
    <div className="h-full w-full" data-testid="canvas-graph">
      <ReactFlow
        nodes={nodes}
        edges={graph.edges as Edge[]}
        nodeTypes={NODE_TYPES}
        onNodesChange={onNodesChange}
        onNodeClick={(_event, node) => onNodeClick(node as unknown as CanvasNode)}
        nodesConnectable={false}
        fitView
        fitViewOptions={FIT_VIEW}
        minZoom={0.2}
        maxZoom={2}
        forceColorMode={theme}
        attributionPosition="bottom-left"
      >
        <Background variant={BackgroundVariant.Dots} gap={24} size={1} color={DOT_COLOURS[theme]} />
        <Controls position="bottom-right" showInteractive={false} />
      </ReactFlow>
    </div>
  );
}
