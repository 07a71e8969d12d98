// Pure pieces of the trace views: ids, summary, layout and number forms.
import type { NodeType, TraceNode, TraceSummary, TraceTurn } from "./types";

export function traceId(now = Date.now(), random = Math.random): string {
  let tail = "";
  while (tail.length < 7) tail += random().toString(36).slice(2);
  return `ops_${now}_${tail.slice(0, 7)}`;
}

export const edgeId = (source: string, target: string) => `edge_${source}_${target}`;

export function promptPreview(prompt: string): string {
  return prompt.length > 40 ? `${prompt.slice(0, 40)}...` : prompt;
}

export const NODE_KINDS: Record<NodeType, { shownAs: string; color: string }> = {
  user_prompt: { shownAs: "Prompt", color: "#3B82F6" },
  llm_call: { shownAs: "LLM", color: "#8B5CF6" },
  tool_call: { shownAs: "Tool", color: "#F97316" },
  tool_result: { shownAs: "Result", color: "#22C55E" },
  widget_render: { shownAs: "Widget", color: "#06B6D4" },
  llm_response: { shownAs: "Response", color: "#F59E0B" },
};

export const STATUS_COLORS = { pending: "#71717a", running: "#6366f1", success: "#22c55e", error: "#ef4444" } as const;

export function emptySummary(): TraceSummary {
  return {
    totalTokens: 0,
    inputTokens: 0,
    outputTokens: 0,
    estimatedCost: 0,
    totalDuration: 0,
    toolCalls: 0,
    llmCalls: 0,
    widgetRenders: 0,
    errors: 0,
  };
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function summarize(nodes: TraceNode[]): TraceSummary {
  const summary = emptySummary();
  for (const node of nodes) {
    summary.totalDuration += num(node.duration);
    if (node.type === "llm_call" || node.type === "llm_response") {
      summary.llmCalls += 1;
      summary.inputTokens += num(node.data.inputTokens);
      summary.outputTokens += num(node.data.outputTokens);
      summary.totalTokens += num(node.data.totalTokens);
    } else if (node.type === "tool_call") summary.toolCalls += 1;
    else if (node.type === "tool_result" && node.data.status === "error") summary.errors += 1;
    else if (node.type === "widget_render") summary.widgetRenders += 1;
  }
  return summary;
}

/** Positions by turn row and order within the turn. */
export function layoutNodes(nodes: TraceNode[], turns: TraceTurn[], selectedTurnId: string | null) {
  const shownTurns = selectedTurnId === null ? turns : turns.filter((turn) => turn.id === selectedTurnId);
  const positions = new Map<string, { x: number; y: number }>();
  shownTurns.forEach((turn, row) => {
    const own = nodes.filter((node) => node.turnId === turn.id).sort((a, b) => a.timestamp - b.timestamp);
    own.forEach((node, position) => positions.set(node.id, { x: 60 + 200 * position, y: 80 + 180 * row }));
  });
  return positions;
}

const oneDecimal = (value: number) => value.toFixed(1);

export function formatTokens(count: number): string {
  if (count < 1000) return String(count);
  if (count < 1000000) return `${oneDecimal(count / 1000)}k`;
  return `${oneDecimal(count / 1000000)}M`;
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${ms}ms`;
  if (ms < 60000) return `${oneDecimal(ms / 1000)}s`;
  return `${oneDecimal(ms / 60000)}m`;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${oneDecimal(bytes / 1024)} KB`;
  return `${oneDecimal(bytes / 1048576)} MB`;
}

/** Step details: milliseconds below a second, else seconds with two decimals. */
export function formatDetailDuration(ms: number): string {
  return ms < 1000 ? `${ms}ms` : `${(ms / 1000).toFixed(2)}s`;
}

export const PLAYBACK_SPEEDS: ReadonlyArray<[label: string, ms: number]> = [
  ["0.5x", 2000],
  ["1x", 1000],
  ["2x", 500],
  ["4x", 250],
];

/** The ids shown after `revealed` steps of playback, in timestamp order. */
export function playbackOrder(nodes: TraceNode[]): string[] {
  return [...nodes].sort((a, b) => a.timestamp - b.timestamp).map((node) => node.id);
}
