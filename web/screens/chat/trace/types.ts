// The operations trace: nodes, edges and turns of one recording.

export type NodeType = "user_prompt" | "llm_call" | "tool_call" | "tool_result" | "widget_render" | "llm_response";
export type NodeStatus = "pending" | "running" | "success" | "error";

export interface NodeData {
  status: NodeStatus;
  label: string;
  [member: string]: unknown;
}

export interface TraceNode {
  id: string;
  type: NodeType;
  timestamp: number;
  duration?: number;
  turnId: string;
  data: NodeData;
}

export interface TraceEdge {
  id: string;
  source: string;
  target: string;
  label?: string;
  turnId: string;
}

export interface TraceTurn {
  id: string;
  startTime: number;
  endTime?: number;
  promptPreview: string;
  nodeCount: number;
  hasError: boolean;
}

export interface TraceSummary {
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  estimatedCost: number;
  totalDuration: number;
  toolCalls: number;
  llmCalls: number;
  widgetRenders: number;
  errors: number;
}

export interface Recording {
  id: string;
  startTime: number;
  nodes: TraceNode[];
  edges: TraceEdge[];
  turns: TraceTurn[];
  summary: TraceSummary;
}
