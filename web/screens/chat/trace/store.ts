// `useOpsTraceStore`: the recording of the page, in memory only.
import { create } from "zustand";
import { edgeId, emptySummary, promptPreview, summarize, traceId } from "./format";
import type { NodeData, NodeType, Recording, TraceNode, TraceSummary } from "./types";

export interface OpsTraceState {
  currentSession: Recording | null;
  currentTurnId: string | null;
  selectedTurnId: string | null;
  selectedNodeId: string | null;
  isOpsViewOpen: boolean;
  startTurn(prompt: string): string;
  endTurn(): void;
  addNode(type: NodeType, data: NodeData): string;
  updateNode(id: string, fields: Partial<Omit<TraceNode, "id" | "data">>): void;
  updateNodeData(id: string, data: Partial<NodeData>): void;
  addEdge(source: string, target: string, label?: string): void;
  toggleOpsView(): void;
  setSelectedNode(id: string | null): void;
  setSelectedTurn(id: string | null): void;
  clearSession(): void;
  getSummary(): TraceSummary;
}

function newRecording(): Recording {
  return { id: traceId(), startTime: Date.now(), nodes: [], edges: [], turns: [], summary: emptySummary() };
}

export const createOpsTraceStore = () =>
  create<OpsTraceState>()((set, get) => {
    const session = () => get().currentSession ?? newRecording();
    const withNodes = (recording: Recording, nodes: TraceNode[]): Recording => ({
      ...recording,
      nodes,
      summary: summarize(nodes),
    });
    const mapNode = (id: string, change: (node: TraceNode) => TraceNode) => {
      const recording = get().currentSession;
      if (!recording) return;
      set({ currentSession: withNodes(recording, recording.nodes.map((node) => (node.id === id ? change(node) : node))) });
    };
    return {
      currentSession: null,
      currentTurnId: null,
      selectedTurnId: null,
      selectedNodeId: null,
      isOpsViewOpen: false,
      startTurn: (prompt) => {
        const recording = session();
        const turn = { id: traceId(), startTime: Date.now(), promptPreview: promptPreview(prompt), nodeCount: 0, hasError: false };
        set({ currentSession: { ...recording, turns: [...recording.turns, turn] }, currentTurnId: turn.id });
        return turn.id;
      },
      endTurn: () => {
        const { currentSession: recording, currentTurnId } = get();
        if (!recording || currentTurnId === null) return;
        const own = recording.nodes.filter((node) => node.turnId === currentTurnId);
        const turns = recording.turns.map((turn) =>
          turn.id === currentTurnId
            ? { ...turn, endTime: Date.now(), nodeCount: own.length, hasError: own.some((node) => node.data.status === "error") }
            : turn,
        );
        set({ currentSession: { ...recording, turns }, currentTurnId: null });
      },
      addNode: (type, data) => {
        if (get().currentTurnId === null) {
          const prompt = typeof data.content === "string" && data.content !== "" ? data.content : "New conversation";
          get().startTurn(type === "user_prompt" ? prompt : "Continuation");
        }
        const recording = session();
        const node: TraceNode = { id: traceId(), type, timestamp: Date.now(), turnId: get().currentTurnId as string, data };
        set({ currentSession: withNodes(recording, [...recording.nodes, node]) });
        return node.id;
      },
      updateNode: (id, fields) => mapNode(id, (node) => ({ ...node, ...fields })),
      updateNodeData: (id, data) => mapNode(id, (node) => ({ ...node, data: { ...node.data, ...data } })),
      addEdge: (source, target, label) => {
        const recording = session();
        const id = edgeId(source, target);
        if (recording.edges.some((edge) => edge.id === id)) return;
        const turnId = recording.nodes.find((node) => node.id === source)?.turnId ?? get().currentTurnId ?? "";
        const edge = { id, source, target, turnId, ...(label !== undefined ? { label } : {}) };
        set({ currentSession: { ...recording, edges: [...recording.edges, edge] } });
      },
      toggleOpsView: () => set({ isOpsViewOpen: !get().isOpsViewOpen }),
      setSelectedNode: (id) => set({ selectedNodeId: id }),
      setSelectedTurn: (id) => set({ selectedTurnId: id, selectedNodeId: null }),
      clearSession: () => set({ currentSession: null, currentTurnId: null, selectedTurnId: null, selectedNodeId: null }),
      getSummary: () => {
        const { currentSession: recording, selectedTurnId } = get();
        if (!recording) return emptySummary();
        return summarize(selectedTurnId === null ? recording.nodes : recording.nodes.filter((n) => n.turnId === selectedTurnId));
      },
    };
  });

export const useOpsTraceStore = createOpsTraceStore();
export type OpsTraceStore = ReturnType<typeof createOpsTraceStore>;
