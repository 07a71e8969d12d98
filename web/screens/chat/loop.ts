// The chat loop: the first pass and the continuation passes that feed tool
// results back to the model, until it answers in text or the budget is spent.
// Everything outside (the gateway, the stores, the dialogs) comes in `deps`.
import { getAccessErrorMessage, getAccessErrorTitle } from "@/clients/gateway/access-errors";
import { LumbraAccessError } from "@/clients/gateway/types";
import { isAuthError } from "./auth-errors";
import { compactHistory } from "./compaction";
import type { OpsRecorder } from "./trace/recorder";
import {
  credentialIn,
  DENIED_CONTENT,
  estimateAnswerTokens,
  estimateRequestTokens,
  failedContent,
  hasError,
  parseToolResult,
  providerOf,
} from "./results";
import type { ChatMessage, ChatResult, ChatTool, ChatToolCall } from "./types";

export interface LoopDeps {
  /** The model of the next request: read at each pass, so a retry uses the one chosen since. */
  model(): string;
  chat(messages: ChatMessage[], model: string): Promise<ChatResult>;
  /** The voice-mode system line of the first pass, when voice mode asks for one. */
  voiceInstruction?: string | null;
  /** Asks the user about one call; absent when there is no approval prompt. */
  approve?: (call: ChatToolCall) => Promise<boolean>;
  runApproved(call: ChatToolCall): Promise<{ content: string }>;
  addMessage(message: ChatMessage): void;
  isOverBudget(): boolean;
  recorder: OpsRecorder;
  findTool(name: string): ChatTool | undefined;
  widgetUriOf(tool: ChatTool | undefined): string | undefined;
  /** A credential from a first-pass result, for the tool's own project only. */
  storeCredential(token: string, tool: ChatTool | undefined): void;
  /**
   * Shows an access error. In a continuation the pass waits for the answer:
   * true runs it again, false ends the run with the error's message.
   */
  onAccessError(error: LumbraAccessError, firstPass: boolean): Promise<boolean>;
  onAuthError(message: string): void;
  onToolExecuted?(call: ChatToolCall, hasWidget: boolean): void;
  onWidgetRendered?(widgetUri: string, toolName: string): void;
  onChatError?(message: string): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface PassOutcome {
  assistant: ChatMessage;
  toolMessages: ChatMessage[];
}

async function approvedResults(deps: LoopDeps, calls: ChatToolCall[]): Promise<ChatMessage[]> {
  const approve = deps.approve;
  if (!approve) return [];
  const results: ChatMessage[] = [];
  for (const call of calls) {
    let content: string;
    if (await approve(call)) {
      try {
        content = (await deps.runApproved(call)).content;
      } catch (error) {
        content = failedContent(error);
      }
    } else {
      content = DENIED_CONTENT;
    }
    results.push({ role: "tool", content, toolCallId: call.id, toolName: call.name });
  }
  return results;
}

/** Handles one answer; the tool results when another pass should follow. */
async function takeAnswer(deps: LoopDeps, result: ChatResult, firstPass: boolean): Promise<PassOutcome | null> {
  const calls = result.toolCalls ?? [];
  if (calls.length === 0) {
    deps.addMessage(result.message);
    deps.recorder.trackResponse(result.message.content, estimateAnswerTokens(result.message.content));
    return null;
  }
  let toolMessages = result.toolResults ?? [];
  if (toolMessages.length === 0 && result.pendingToolApproval) toolMessages = await approvedResults(deps, calls);
  if (toolMessages.length === 0) {
    deps.addMessage(result.message);
    deps.recorder.trackResponse(result.message.content, estimateAnswerTokens(result.message.content));
    return null;
  }
  const parsed = toolMessages.map((message) => parseToolResult(message.content));
  calls.forEach((call, index) => {
    const tool = deps.findTool(call.name);
    const toolName = tool?.name ?? call.name;
    const value = parsed[index];
    deps.recorder.startToolCall(call.id, toolName, call.arguments);
    const failed = firstPass && hasError(value);
    const node = deps.recorder.completeToolCall(call.id, toolName, value, failed ? "Error processing result" : undefined);
    const widgetUri = deps.widgetUriOf(tool);
    const rendered = widgetUri !== undefined && !hasError(value);
    if (rendered) deps.recorder.trackWidget(widgetUri, toolName, value, node);
    if (!firstPass) {
      deps.onToolExecuted?.(call, widgetUri !== undefined);
      if (rendered) deps.onWidgetRendered?.(widgetUri, toolName);
    }
  });
  const assistant: ChatMessage = {
    ...result.message,
    toolCalls: calls.map((call, index) => ({ ...call, result: parsed[index] })),
  };
  deps.addMessage(assistant);
  for (const message of toolMessages) deps.addMessage(message);
  if (firstPass) {
    for (const [index, value] of parsed.entries()) {
      const token = credentialIn(value);
      if (token !== null) {
        deps.storeCredential(token, deps.findTool(calls[index].name));
        break;
      }
    }
  }
  return { assistant, toolMessages };
}

async function request(deps: LoopDeps, list: ChatMessage[]): Promise<ChatResult> {
  const model = deps.model();
  deps.recorder.startLLMCall(providerOf(model), model);
  const result = await deps.chat(list, model);
  deps.recorder.completeLLMCall(estimateRequestTokens(list), estimateAnswerTokens(result.message.content ?? ""));
  return result;
}

/** One continuation pass, and the ones after it. */
export async function continueChatWithToolResults(deps: LoopDeps, messages: ChatMessage[]): Promise<void> {
  let list = messages;
  for (;;) {
    if (deps.isOverBudget()) return;
    let result: ChatResult;
    try {
      result = await request(deps, compactHistory(list));
    } catch (error) {
      deps.recorder.errorLLMCall();
      const message = messageOf(error);
      if (error instanceof LumbraAccessError) {
        if (await deps.onAccessError(error, false)) continue;
      } else if (isAuthError(message)) {
        deps.onAuthError(message);
      }
      deps.addMessage({ role: "assistant", content: `Sorry, I encountered an error during continuation: ${message}` });
      return;
    }
    const outcome = await takeAnswer(deps, result, false);
    if (outcome === null) return;
    list = [...list, outcome.assistant, ...outcome.toolMessages];
  }
}

/** The mark of a question the gateway refused: the refusal's title and the gateway's own words. */
export function refusalText(error: LumbraAccessError): string {
  return `Not answered: ${getAccessErrorTitle(error.code)}. ${error.message || getAccessErrorMessage(error.code)}`;
}

/**
 * The first pass for a new user message; `history` is the chat before it.
 * The caller adds the user message to the chat.
 */
export async function sendChat(deps: LoopDeps, history: ChatMessage[], user: ChatMessage): Promise<void> {
  const requestList = [...history, user];
  const compacted = compactHistory(requestList);
  const sent = deps.voiceInstruction ? [{ role: "system" as const, content: deps.voiceInstruction }, ...compacted] : compacted;
  let result: ChatResult;
  try {
    result = await request(deps, sent);
  } catch (error) {
    deps.recorder.errorLLMCall();
    if (error instanceof LumbraAccessError) {
      // Neither closing the dialog nor its retry sends the question again: the transcript says why it has no answer.
      deps.addMessage({ role: "assistant", content: refusalText(error), refused: true });
      void deps.onAccessError(error, true);
      return;
    }
    const message = messageOf(error);
    if (isAuthError(message)) deps.onAuthError(message);
    deps.addMessage({ role: "assistant", content: `Sorry, I encountered an error: ${message}` });
    deps.onChatError?.(message);
    return;
  }
  const outcome = await takeAnswer(deps, result, true);
  if (outcome === null) return;
  await continueChatWithToolResults(deps, [...requestList, outcome.assistant, ...outcome.toolMessages]);
}
