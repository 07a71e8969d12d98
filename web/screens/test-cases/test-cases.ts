// Test cases of the connected servers' tools: records, the generation prompt,
// the reading of a generated answer, and the pass rule. Plain functions, no
// page and no fetch, so the rules can be pinned by tables.
import type { ToolScope } from "@/screens/chat/scope-tools";

export type TestCaseStatus = "idle" | "running" | "passed" | "failed" | "error";
export type RunStatus = "passed" | "failed" | "error";
export type ValidationMode = "tool-name" | "tool-args" | "strict";

export interface AssertionArg {
  key: string;
  value: string;
}

export interface ToolAssertion {
  id: string;
  toolName: string;
  arguments: AssertionArg[];
}

/**
 * A tool call as recorded: `name` is the name the model called. When the chat
 * had renamed the tool (two projects offering one name), `toolName` is its
 * name on its own project and `projectName` that project's.
 */
export interface RecordedCall {
  id: string;
  name: string;
  arguments: Record<string, unknown>;
  result?: unknown;
  toolName?: string;
  projectName?: string;
}

/** A recorded chat message, as the gateway chat client gives it. */
export interface RecordedMessage {
  role: "user" | "assistant" | "tool" | "system";
  content: string;
  toolCalls?: RecordedCall[];
  toolCallId?: string;
  toolName?: string;
}

export interface TestCase {
  id: string;
  title: string;
  scenario: string;
  userPrompt: string;
  expectedOutput: string;
  expectedToolCalls: ToolAssertion[];
  status: TestCaseStatus;
  lastRunAt?: string;
  lastRunDuration?: number;
  lastRunMessages?: RecordedMessage[];
  lastRunToolCallsMatched?: boolean;
  lastRunModel?: string;
}

export interface TestRun {
  testCaseId: string;
  status: RunStatus;
  duration: number;
  model: string;
  messages: RecordedMessage[];
  toolCallsMatched: boolean;
  timestamp: string;
  errorMessage?: string;
}

export const TEST_CASES_KEY_PREFIX = "quillory_test_cases";
export const RUN_HISTORY_KEY_PREFIX = "quillory_test_run_history";
export const RUN_HISTORY_LIMIT = 200;

export const VALIDATION_MODES: { id: ValidationMode; label: string; description: string }[] = [
  { id: "tool-name", label: "Tool Name Only", description: "Pass if the correct tool was called (recommended)" },
  { id: "tool-args", label: "Tool + Arguments", description: "Pass if tool was called with matching arguments" },
  { id: "strict", label: "Strict", description: "All tools and arguments must match exactly" },
];

const random36 = (length: number) => Math.random().toString(36).slice(2, 2 + length);
export const newTestCaseId = (now = Date.now()) => `tc_${now}_${random36(9)}`;
export const newAssertionId = (now = Date.now()) => `ta_${now}_${random36(6)}`;

export const testCasesKey = (id: string) => `${TEST_CASES_KEY_PREFIX}_${id}`;
export const runHistoryKey = (id: string) => `${RUN_HISTORY_KEY_PREFIX}_${id}`;

export interface ListedTool {
  name: string;
  description?: string;
  inputSchema?: { properties?: Record<string, { type?: unknown; description?: unknown } | undefined> };
}

/** One line per tool, with its parameters on a second line when it has any. */
/**
 * The "Tool name" choices: each name once, in list order. An expected call
 * names a tool by name only, so a tool that two projects offer is one choice.
 */
export function toolNameChoices(tools: readonly { name: string }[]): string[] {
  return [...new Set(tools.map((tool) => tool.name))];
}

export function toolListText(tools: ListedTool[]): string {
  return tools
    .map((tool) => {
      let line = `- ${tool.name}: ${tool.description || "No description"}`;
      const properties = tool.inputSchema?.properties;
      if (properties && Object.keys(properties).length > 0) {
        const params = Object.entries(properties).map(([name, schema]) => {
          const type = typeof schema?.type === "string" ? schema.type : "any";
          const description = typeof schema?.description === "string" && schema.description ? `: ${schema.description}` : "";
          return `${name} (${type}${description})`;
        });
        line += `\n  Parameters: ${params.join(", ")}`;
      }
      return line;
    })
    .join("\n");
}

export const GENERATOR_SYSTEM_TEXT = "You are a test case generator. Respond only with valid JSON.";

const EXAMPLE = [
  "{",
  '  "testCases": [',
  "    {",
  '      "title": "Test case title",',
  '      "scenario": "What the user is trying to do",',
  '      "userPrompt": "Exact prompt text the user would type",',
  '      "expectedToolCalls": [',
  "        {",
  '          "toolName": "tool_name",',
  '          "arguments": [{"key": "param_name", "value": "expected_value"}]',
  "        }",
  "      ],",
  '      "expectedOutput": "Description of expected output"',
  "    }",
  "  ]",
  "}",
].join("\n");

const INSTRUCTIONS = [
  "Generate 6-10 comprehensive test cases. For each test case, include:",
  "1. A descriptive title",
  "2. A scenario description (what the user is trying to accomplish)",
  "3. A realistic user prompt (what the user would type)",
  "4. Expected tool calls with specific tool names and arguments",
  "5. Expected output description",
  "",
  "RESPOND ONLY IN VALID JSON FORMAT with this structure:",
  EXAMPLE,
  "",
  "Generate a mix of positive tests (things that should work), edge cases, and negative tests (vague requests). Mark negative tests with NEG in the title.",
].join("\n");

export function generationUserText(tools: ListedTool[]): string {
  return [
    "You are a test case generator for MCP (Model Context Protocol) tools. Given these available tools:",
    "",
    toolListText(tools),
    "",
    INSTRUCTIONS,
  ].join("\n");
}

/** The inner text of the first fenced block, else the text as it is. */
export function unfence(content: string): string {
  const m = /```(?:json)?\s*([\s\S]*?)```/.exec(content);
  return m ? m[1].trim() : content;
}

const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

export type GeneratedCase = Omit<TestCase, "id" | "status">;

/** The cases of a generated answer; an answer without a `testCases` list gives none. */
export function generatedCases(answer: unknown, now = Date.now()): GeneratedCase[] {
  const list = (answer as { testCases?: unknown } | null)?.testCases;
  if (!Array.isArray(list)) return [];
  return list.map((entry) => {
    const item = (entry ?? {}) as Record<string, unknown>;
    const calls = Array.isArray(item.expectedToolCalls) ? item.expectedToolCalls : [];
    return {
      title: textOr(item.title, "Untitled test"),
      scenario: textOr(item.scenario, ""),
      userPrompt: textOr(item.userPrompt, ""),
      expectedOutput: textOr(item.expectedOutput, ""),
      expectedToolCalls: calls.map((call) => {
        const c = (call ?? {}) as Record<string, unknown>;
        const args = Array.isArray(c.arguments) ? c.arguments : [];
        return {
          id: newAssertionId(now),
          toolName: textOr(c.toolName, ""),
          arguments: args.map((arg) => {
            const a = (arg ?? {}) as Record<string, unknown>;
            return { key: valueText(a.key), value: valueText(a.value) };
          }),
        };
      }),
    };
  });
}

/**
 * A value as compared text. Objects and lists compare by their JSON text:
 * `String()` would make any two objects equal ("[object Object]").
 */
export function valueText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

const comparable = (value: unknown) => valueText(value).toLowerCase().trim();

export interface ActualCall {
  name: string;
  arguments: Record<string, unknown>;
}

/** The tool a recorded call reached, by its name on its own project. */
export const calledToolName = (call: Pick<RecordedCall, "name" | "toolName">) => call.toolName ?? call.name;

/** The tool calls of the recorded assistant messages, in order, each by the name of the tool it reached. */
export function actualCalls(messages: RecordedMessage[]): ActualCall[] {
  return messages.flatMap((m) =>
    m.role === "assistant" && m.toolCalls ? m.toolCalls.map((call) => ({ name: calledToolName(call), arguments: call.arguments })) : [],
  );
}

/** The facts that choose which tools a run offers. */
export interface ToolScopeFacts {
  isAllMode: boolean;
  connectedCount: number;
  /** The active tab's project key, or null without a tab. */
  activeTabPath: string | null;
}

/**
 * The tools a test case runs with, as the chat chooses them: the active tab's
 * own tools under their own names; every connected project's in the
 * all-projects mode.
 */
export function toolScopeOf(facts: ToolScopeFacts): ToolScope {
  if (facts.isAllMode && facts.connectedCount > 0) return { kind: "all" };
  if (facts.activeTabPath !== null) return { kind: "project", projectPath: facts.activeTabPath };
  return facts.connectedCount > 0 ? { kind: "all" } : { kind: "active" };
}

/** Whether a run passes: every named expected call made, and in argument modes with matching values. */
export function passes(expected: ToolAssertion[], messages: RecordedMessage[], mode: ValidationMode): boolean {
  const calls = actualCalls(messages);
  if (expected.length === 0) {
    return calls.length > 0 || messages.some((m) => m.role === "assistant" && m.content.trim() !== "");
  }
  for (const assertion of expected) {
    if (!assertion.toolName) continue;
    const call = calls.find((c) => c.name === assertion.toolName);
    if (!call) return false;
    if (mode === "tool-name") continue;
    for (const arg of assertion.arguments) {
      if (!arg.key) continue;
      if (comparable(call.arguments?.[arg.key]) !== comparable(arg.value)) return false;
    }
  }
  return true;
}

/** Whether a call of this name was expected (a case without expectations expects nothing in particular). */
export function callWasExpected(expected: ToolAssertion[], name: string): boolean {
  return expected.some((a) => a.toolName === name);
}

/** Appends " NEG", or removes the first "NEG" with the white space around it. */
export function toggleNeg(title: string): string {
  if (!title.includes("NEG")) return `${title} NEG`;
  return title.replace(/\s*NEG\s*/, (match, offset: number) => {
    const before = offset > 0;
    const after = offset + match.length < title.length;
    return before && after ? " " : "";
  });
}

export const isNegative = (title: string) => title.includes("NEG");

/** A tool result as recorded: `data` when it carries `success` and `data`, {content} when it is not JSON. */
export function recordedResult(text: string): unknown {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { content: text };
  }
  return reduceToData(parsed);
}

export function reduceToData(value: unknown): unknown {
  if (value && typeof value === "object" && "success" in value && "data" in value) return (value as { data: unknown }).data;
  return value;
}

export function formatRunDuration(ms: number): string {
  return ms < 1000 ? `${ms}ms` : `${(ms / 1000).toFixed(1)}s`;
}

export function passRate(runs: Pick<TestRun, "status">[]): number {
  if (runs.length === 0) return 0;
  return Math.round((runs.filter((r) => r.status === "passed").length / runs.length) * 100);
}

export const STATUS_BADGES: Partial<Record<TestCaseStatus, string>> = {
  running: "RUNNING",
  passed: "PASS",
  failed: "FAIL",
  error: "ERR",
};
