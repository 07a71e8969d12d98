// Generating test cases through the gateway and running one through the chat
// client. The chat and fetch are handed in, so both run against stand-ins.
import {
  GENERATOR_SYSTEM_TEXT,
  generatedCases,
  generationUserText,
  passes,
  recordedResult,
  unfence,
  type GeneratedCase,
  type ListedTool,
  type RecordedCall,
  type RecordedMessage,
  type TestCase,
  type TestRun,
  type ValidationMode,
} from "./test-cases";

export interface GenerationRequest {
  gatewayUrl: string;
  token: string | null;
  organizationId: string | null;
  model: string;
  tools: ListedTool[];
  fetchImpl?: typeof fetch;
}

/** Asks the model for test cases; throws "Gateway error: {status}" or the parse failure. */
export async function generateTestCases(request: GenerationRequest): Promise<GeneratedCase[]> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (request.token) headers.Authorization = `Bearer ${request.token}`;
  if (request.organizationId) headers["X-Organization-Id"] = request.organizationId;
  const res = await (request.fetchImpl ?? fetch)(`${request.gatewayUrl.replace(/\/+$/, "")}/v1/chat/completions`, {
    method: "POST",
    headers,
    body: JSON.stringify({
      model: request.model,
      messages: [
        { role: "system", content: GENERATOR_SYSTEM_TEXT },
        { role: "user", content: generationUserText(request.tools) },
      ],
    }),
  });
  if (!res.ok) throw new Error(`Gateway error: ${res.status}`);
  const answer = (await res.json()) as { choices?: { message?: { content?: unknown } }[] };
  const content = answer.choices?.[0]?.message?.content;
  return generatedCases(JSON.parse(unfence(typeof content === "string" ? content : "")));
}

interface ChatCallLike {
  id: string;
  name: string;
  arguments: Record<string, unknown>;
}
interface ChatMessageLike {
  role: "user" | "assistant" | "tool" | "system";
  content: string;
  toolCalls?: (ChatCallLike & { result?: unknown })[];
  toolCallId?: string;
  toolName?: string;
}
export interface ChatAnswerLike {
  message: ChatMessageLike;
  toolCalls?: ChatCallLike[];
  toolResults?: ChatMessageLike[];
}

export interface RunRequest {
  testCase: TestCase;
  model: string;
  mode: ValidationMode;
  /** One pass of the chat client; `perProject` says whether per-project credentials go with it. */
  chat: (messages: ChatMessageLike[], perProject: boolean) => Promise<ChatAnswerLike>;
  /** The offered tool a call's name stands for, to record a renamed call by its tool's own name. */
  toolOf?: (name: string) => { name: string; projectName?: string } | undefined;
  now?: () => number;
  log?: (text: string, error: unknown) => void;
}

/** Runs one case: the prompt, the calls it made with their results, one follow-up pass, then the pass rule. */
export async function runTestCase(request: RunRequest): Promise<TestRun> {
  const now = request.now ?? Date.now;
  const started = now();
  const user: ChatMessageLike = { role: "user", content: request.testCase.userPrompt };
  const messages: RecordedMessage[] = [user];
  try {
    const answer = await request.chat([user], true);
    const calls = answer.toolCalls ?? [];
    const results = answer.toolResults ?? [];
    if (calls.length > 0 && results.length > 0) {
      const withResults = calls.map((call, i): RecordedCall => {
        const tool = request.toolOf?.(call.name);
        const renamed = tool !== undefined && tool.name !== call.name;
        return {
          ...call,
          result: recordedResult(results[i]?.content ?? ""),
          ...(renamed ? { toolName: tool.name, ...(tool.projectName ? { projectName: tool.projectName } : {}) } : {}),
        };
      });
      const assistant: ChatMessageLike = { role: "assistant", content: answer.message.content ?? "", toolCalls: withResults };
      messages.push(assistant, ...results);
      try {
        const follow = await request.chat([user, { ...answer.message, toolCalls: calls }, ...results], false);
        if (follow.message.content) messages.push({ role: "assistant", content: follow.message.content });
      } catch (error) {
        (request.log ?? console.error)("[TestCases] Continuation error:", error);
      }
    } else {
      messages.push({ role: "assistant", content: answer.message.content ?? "" });
    }
    const matched = passes(request.testCase.expectedToolCalls, messages, request.mode);
    return {
      testCaseId: request.testCase.id,
      status: matched ? "passed" : "failed",
      duration: now() - started,
      model: request.model,
      messages,
      toolCallsMatched: matched,
      timestamp: new Date().toISOString(),
    };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return {
      testCaseId: request.testCase.id,
      status: "error",
      duration: now() - started,
      model: request.model,
      messages: [user, { role: "assistant", content: `Error: ${message}` }],
      toolCallsMatched: false,
      timestamp: new Date().toISOString(),
      errorMessage: message,
    };
  }
}
