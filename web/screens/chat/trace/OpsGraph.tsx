"use client";

// The trace as a graph: a row per turn, cards by node type, playback and details.
import "@xyflow/react/dist/style.css";
import { Background, BackgroundVariant, Controls, Handle, Position, ReactFlow, type Edge, type Node, type NodeProps } from "@xyflow/react";
import { useMemo } from "react";
import { formatDetailDuration, formatSize, layoutNodes, NODE_KINDS, PLAYBACK_SPEEDS, playbackOrder, STATUS_COLORS } from "./format";
import { resultText } from "../results";
import { usePlayback } from "./playback";
import { useOpsTraceStore } from "./store";
import type { TraceNode } from "./types";

const hidden = { opacity: 0 };
const text = (value: unknown) => (typeof value === "string" ? value : "");
const count = (value: unknown) => (typeof value === "number" ? value : 0);

function cardBody(node: TraceNode) {
  const d = node.data;
  switch (node.type) {
    case "user_prompt":
      return [text(d.content).slice(0, 40), d.hasImage ? "Image attached" : ""];
    case "llm_call":
      return [text(d.model), `${count(d.totalTokens)} tokens`];
    case "tool_call": {
      const n = d.toolArgs && typeof d.toolArgs === "object" ? Object.keys(d.toolArgs).length : 0;
      return [text(d.toolName), `${n} ${n === 1 ? "arg" : "args"}`];
    }
    case "tool_result":
      return [d.status === "error" ? "Error" : "Success", formatSize(count(d.resultSize))];
    case "widget_render":
      return [text(d.componentName), ""];
    case "llm_response":
      return [text(d.content).slice(0, 50) || "Empty response", `${count(d.tokenCount)} tokens`];
  }
}

function TraceCard({ data }: NodeProps) {
  const { node, entering } = data as { node: TraceNode; entering?: boolean };
  const kind = NODE_KINDS[node.type];
  const [first, second] = cardBody(node);
  const title = node.type === "llm_call" ? "LLM Call" : kind.shownAs;
  return (
    // The entry animation sits on the card: the node's own wrapper is placed by a transform the animation would override.
    <div
      className={`w-[170px] overflow-hidden rounded border bg-card text-xs shadow-sm ${entering ? "ops-node-enter" : ""}`}
      data-trace-node={node.type}
    >
      <Handle type="target" position={Position.Left} style={hidden} isConnectable={false} />
      <div className="h-1" style={{ background: kind.color }} />
      <div className="p-2">
        <div className="flex items-center justify-between font-semibold" style={{ color: kind.color }}>
          {title}
          <span
            className={`h-2 w-2 rounded-full ${node.data.status === "running" ? "animate-pulse" : ""}`}
            style={{ background: STATUS_COLORS[node.data.status] }}
          />
        </div>
        <div className="truncate">{first}</div>
        {second && <div className="text-muted-foreground">{second}</div>}
      </div>
      <Handle type="source" position={Position.Right} style={hidden} isConnectable={false} />
    </div>
  );
}

const NODE_TYPES = { trace: TraceCard };

function StepDetails({ node, onClose }: { node: TraceNode; onClose: () => void }) {
  const d = node.data;
  const rows: Array<[string, string]> = [
    ["Time", new Date(node.timestamp).toLocaleTimeString("en-US", { hour12: false })],
    ["Duration", node.duration !== undefined ? formatDetailDuration(node.duration) : "-"],
    ["Status", d.status],
  ];
  if (node.type === "llm_call") rows.push(["Provider", text(d.provider)], ["Model", text(d.model)], ["Token Usage", `Input ${count(d.inputTokens)} · Output ${count(d.outputTokens)} · Total ${count(d.totalTokens)}`]);
  if (node.type === "tool_call" || node.type === "tool_result") rows.push(["Tool Name", text(d.toolName)]);
  if (node.type === "tool_result") rows.push(["Result Size", formatSize(count(d.resultSize))]);
  if (node.type === "tool_result" && d.error) rows.push(["Error", text(d.error)]);
  if (node.type === "widget_render") rows.push(["Component", text(d.componentName)], ["Widget URI", text(d.widgetUri)], ["Data Size", formatSize(count(d.dataSize))]);
  if (node.type === "llm_response") {
    const calls = count(d.toolCallCount);
    rows.push(["Token Count", String(count(d.tokenCount))], [calls === 1 ? "tool call" : "tool calls", String(calls)]);
  }
  const body =
    node.type === "user_prompt" ? ["Prompt Content", d.content] : node.type === "tool_call" ? ["Arguments", d.toolArgs] : node.type === "tool_result" ? ["Result Data", d.result] : node.type === "llm_response" ? ["Response Content", d.content] : null;
  return (
    <div className="absolute right-2 top-12 z-10 max-h-[70%] w-64 overflow-auto rounded border bg-background p-2 text-xs shadow" data-testid="step-details">
      <div className="flex justify-between font-semibold">
        <span>
          {NODE_KINDS[node.type].shownAs} <span className="text-muted-foreground">{node.id.slice(0, 8)}</span>
        </span>
        <button type="button" aria-label="Close details" onClick={onClose}>
          ×
        </button>
      </div>
      {node.type === "user_prompt" && d.hasImage ? <div>Contains image attachment</div> : null}
      {rows.map(([label, value]) => (
        <div key={label} className="flex justify-between gap-2">
          <span className="text-muted-foreground">{label}</span>
          <span className="truncate">{value}</span>
        </div>
      ))}
      {body && (
        <details open={!(node.type === "tool_result" && d.status === "error")}>
          <summary>{body[0] as string}</summary>
          <pre className="whitespace-pre-wrap break-words">{node.type === "tool_result" ? resultText(body[1]) : typeof body[1] === "string" ? body[1] : JSON.stringify(body[1], null, 2)}</pre>
        </details>
      )}
      <div className="mt-1 text-muted-foreground">Node ID: {node.id}</div>
      <div className="text-muted-foreground">Turn ID: {node.turnId}</div>
    </div>
  );
}

export interface FitSettings {
  padding: number;
  minZoom: number;
  maxZoom: number;
  start: number;
}

export const PANEL_FIT: FitSettings = { padding: 0.3, minZoom: 0.5, maxZoom: 0.8, start: 0.6 };
export const FULL_FIT: FitSettings = { padding: 0.2, minZoom: 1.2, maxZoom: 1.5, start: 1.5 };

export function OpsGraph({ fit, onExpand }: { fit: FitSettings; onExpand?: () => void }) {
  const session = useOpsTraceStore((s) => s.currentSession);
  const selectedTurnId = useOpsTraceStore((s) => s.selectedTurnId);
  const selectedNodeId = useOpsTraceStore((s) => s.selectedNodeId);
  const turns = useMemo(() => session?.turns ?? [], [session]);
  const shownNodes = useMemo(
    () => (session?.nodes ?? []).filter((node) => selectedTurnId === null || node.turnId === selectedTurnId),
    [session, selectedTurnId],
  );
  const order = useMemo(() => playbackOrder(shownNodes), [shownNodes]);
  const playback = usePlayback(order.length, selectedTurnId);
  const revealedIds = useMemo(() => (playback.revealed === null ? null : new Set(order.slice(0, playback.revealed))), [order, playback.revealed]);

  const { nodes, edges } = useMemo(() => {
    const positions = layoutNodes(shownNodes, turns, selectedTurnId);
    const visible = shownNodes.filter((node) => revealedIds === null || revealedIds.has(node.id));
    const nodes: Node[] = visible.map((node) => ({
      id: node.id,
      type: "trace",
      position: positions.get(node.id) ?? { x: 0, y: 0 },
      data: { node, entering: revealedIds !== null && order[(playback.revealed ?? 0) - 1] === node.id },
    }));
    const shown = new Set(visible.map((n) => n.id));
    const edges: Edge[] = (session?.edges ?? [])
      .filter((edge) => shown.has(edge.source) && shown.has(edge.target))
      .map((edge) => ({
        id: edge.id,
        source: edge.source,
        target: edge.target,
        type: "smoothstep",
        animated: revealedIds !== null,
        style: { strokeWidth: 1.5, ...(revealedIds !== null ? { stroke: "#6366f1" } : {}) },
      }));
    return { nodes, edges };
  }, [shownNodes, turns, selectedTurnId, revealedIds, session, order, playback.revealed]);

  const selected = shownNodes.find((node) => node.id === selectedNodeId) ?? null;
  const inPlayback = playback.revealed !== null;

  return (
    <div className="relative h-full w-full">
      <style>{`.ops-node-enter{animation:ops-enter .3s ease-out}@keyframes ops-enter{from{opacity:0;transform:scale(.8) translateY(-8px)}to{opacity:1;transform:none}}`}</style>
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        nodesDraggable={false}
        nodesConnectable={false}
        minZoom={0.3}
        maxZoom={2.5}
        defaultViewport={{ x: 0, y: 0, zoom: fit.start }}
        fitView
        fitViewOptions={{ padding: fit.padding, minZoom: fit.minZoom, maxZoom: fit.maxZoom }}
        onNodeClick={(_event, node) => useOpsTraceStore.getState().setSelectedNode(node.id)}
        onPaneClick={() => useOpsTraceStore.getState().setSelectedNode(null)}
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} gap={20} size={1} />
        <Controls position="bottom-right" showInteractive={false} />
      </ReactFlow>
      <div className="absolute left-2 top-2 z-10 flex flex-wrap items-center gap-1 text-xs">
        <select
          aria-label="Turn"
          disabled={inPlayback}
          value={selectedTurnId ?? ""}
          onChange={(event) => useOpsTraceStore.getState().setSelectedTurn(event.target.value || null)}
          className="rounded border bg-background px-1"
        >
          <option value="">All</option>
          {turns.map((turn, index) => (
            <option key={turn.id} value={turn.id} title={turn.promptPreview} style={turn.hasError ? { outline: "1px solid red" } : undefined}>
              {index + 1}
            </option>
          ))}
        </select>
        {order.length > 0 && (
          <div className="flex items-center gap-1 rounded border bg-background px-1" data-testid="playback">
            {playback.playing ? (
              <button type="button" onClick={playback.pause}>
                Pause
              </button>
            ) : (
              <button type="button" onClick={playback.play}>
                Play
              </button>
            )}
            <button type="button" onClick={playback.reset}>
              Reset
            </button>
            <select aria-label="Speed" value={playback.intervalMs} onChange={(e) => playback.setIntervalMs(Number(e.target.value))}>
              {PLAYBACK_SPEEDS.map(([label, ms]) => (
                <option key={label} value={ms}>
                  {label}
                </option>
              ))}
            </select>
            <span>{`${playback.revealed ?? order.length}/${order.length}`}</span>
            <div className="h-1 w-12 rounded bg-muted">
              <div className="h-1 rounded bg-indigo-500" style={{ width: `${((playback.revealed ?? order.length) / order.length) * 100}%` }} />
            </div>
          </div>
        )}
      </div>
      {onExpand && (
        <button type="button" className="absolute right-2 top-2 z-10 rounded border bg-background px-2 text-xs" onClick={onExpand}>
          Expand
        </button>
      )}
      <div className="absolute bottom-2 left-2 z-10 flex gap-2 rounded bg-background/80 px-1 text-[10px]">
        {Object.values(NODE_KINDS).map((kind) => (
          <span key={kind.shownAs} className="flex items-center gap-0.5">
            <span className="h-2 w-2 rounded-full" style={{ background: kind.color }} />
            {kind.shownAs}
          </span>
        ))}
      </div>
      {selected && <StepDetails node={selected} onClose={() => useOpsTraceStore.getState().setSelectedNode(null)} />}
    </div>
  );
}
