// The recorder the chat loop drives: it links each step to the one before.
import type { OpsTraceStore } from "./store";

export class OpsRecorder {
  private lastNode: string | null = null;
  private llmNode: string | null = null;
  private llmStart = 0;
  private readonly toolNodes = new Map<string, { node: string; start: number }>();

  constructor(private readonly store: OpsTraceStore, private readonly now: () => number = Date.now) {}

  private state() {
    return this.store.getState();
  }

  private link(node: string, from = this.lastNode) {
    if (from !== null) this.state().addEdge(from, node);
    this.lastNode = node;
  }

  startTurn(prompt: string, hasImage: boolean): void {
    this.lastNode = null;
    this.llmNode = null;
    this.toolNodes.clear();
    this.state().startTurn(prompt);
    this.lastNode = this.state().addNode("user_prompt", { status: "success", label: "User", content: prompt, hasImage });
  }

  startLLMCall(provider: string, model: string): void {
    const node = this.state().addNode("llm_call", {
      status: "running",
      label: `${provider} / ${model}`,
      provider,
      model,
      inputTokens: 0,
      outputTokens: 0,
      totalTokens: 0,
    });
    this.link(node);
    this.llmNode = node;
    this.llmStart = this.now();
  }

  completeLLMCall(inputTokens: number, outputTokens: number): void {
    if (this.llmNode === null) return;
    this.state().updateNode(this.llmNode, { duration: this.now() - this.llmStart });
    this.state().updateNodeData(this.llmNode, {
      status: "success",
      inputTokens,
      outputTokens,
      totalTokens: inputTokens + outputTokens,
    });
  }

  errorLLMCall(): void {
    if (this.llmNode === null) return;
    this.state().updateNode(this.llmNode, { duration: this.now() - this.llmStart });
    this.state().updateNodeData(this.llmNode, { status: "error" });
  }

  startToolCall(callId: string, toolName: string, toolArgs: unknown): void {
    const node = this.state().addNode("tool_call", { status: "running", label: toolName, toolName, toolArgs });
    this.link(node);
    this.toolNodes.set(callId, { node, start: this.now() });
  }

  completeToolCall(callId: string, toolName: string, result: unknown, error?: string): string {
    const call = this.toolNodes.get(callId);
    if (call) {
      this.state().updateNode(call.node, { duration: this.now() - call.start });
      this.state().updateNodeData(call.node, { status: error ? "error" : "success" });
    }
    const resultSize = typeof result === "string" ? result.length : (JSON.stringify(result) ?? "").length;
    const node = this.state().addNode("tool_result", {
      status: error ? "error" : "success",
      label: error ? "Error" : "Result",
      toolName,
      result,
      ...(error ? { error } : {}),
      resultSize,
    });
    this.link(node, call?.node ?? this.lastNode);
    return node;
  }

  trackWidget(widgetUri: string, toolName: string, result: unknown, from?: string): void {
    const dataSize = (JSON.stringify(result) ?? "").length;
    const node = this.state().addNode("widget_render", {
      status: "success",
      label: toolName,
      widgetUri,
      componentName: toolName,
      dataSize,
    });
    this.link(node, from ?? this.lastNode);
  }

  trackResponse(content: string, tokenCount: number): void {
    const node = this.state().addNode("llm_response", {
      status: "success",
      label: "Response",
      content,
      tokenCount,
      hasToolCalls: false,
      toolCallCount: 0,
    });
    this.link(node);
    this.state().endTurn();
  }
}
