"use client";

// The selected test case: its fields, the expected tool calls, and the last run.
import { useState } from "react";
import { Check, Plus, Trash2, X } from "lucide-react";
import { trackEvent } from "@/clients/analytics";
import { findChatTool } from "@/screens/chat/tool-calls";
import type { ChatTool } from "@/screens/chat/types";
import { getModelDisplayName } from "@/clients/gateway/catalogue";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { getToolWidgetUri, WidgetErrorBoundary, WidgetRenderer } from "@/widgets";
import { useTestCasesStore } from "./store";
import {
  STATUS_BADGES,
  callWasExpected,
  calledToolName,
  formatRunDuration,
  isNegative,
  reduceToData,
  toggleNeg,
  toolNameChoices,
  type RecordedMessage,
  type TestCase,
  type TestCaseStatus,
} from "./test-cases";

const BADGE_CLASS: Partial<Record<TestCaseStatus, string>> = {
  running: "badge-warning",
  passed: "badge-success",
  failed: "badge-error",
  error: "badge-error",
};

export function StatusBadge({ status }: { status: TestCaseStatus }) {
  const text = STATUS_BADGES[status];
  if (!text) return null;
  return (
    <span className={`badge ${BADGE_CLASS[status] ?? ""}`} data-testid="status-badge">
      {text}
    </span>
  );
}

/** The title box's width for its text: a character cell per character (wide for this face), its padding and the caret. */
function titleBasis(title: string): string {
  return `calc(${Math.max(title.length, 8)}ch + 2.5rem)`;
}

function Field({ label, hint, children }: { label: string; hint: string; children: React.ReactNode }) {
  return (
    <div className="mb-4">
      <div className="text-sm font-medium">{label}</div>
      <div className="mb-1 text-xs text-muted-foreground">{hint}</div>
      {children}
    </div>
  );
}

export function TestCaseEditor({ testCase, tools, onRun }: { testCase: TestCase; tools: ChatTool[]; onRun: () => void }) {
  const store = useTestCasesStore.getState();
  const models = useLumbraStore((s) => s.models);
  const update = (fields: Partial<TestCase>) => store.updateTestCase(testCase.id, fields);
  const running = testCase.status === "running";
  const toolByName = (name: string) => tools.find((t) => t.name === name);

  return (
    <div className="p-6" data-testid="test-case-editor">
      {/* The title asks for room for its whole text; what does not fit beside it wraps to the line below. */}
      <div className="mb-4 flex flex-wrap items-center gap-3">
        <input
          className="input min-w-0 flex-1 text-lg font-semibold"
          style={{ flexBasis: titleBasis(testCase.title) }}
          aria-label="Title"
          value={testCase.title}
          onChange={(e) => update({ title: e.target.value })}
        />
        {testCase.lastRunModel && (
          <span className="text-xs text-muted-foreground">
            {getModelDisplayName(testCase.lastRunModel, models)} • {formatRunDuration(testCase.lastRunDuration ?? 0)}
          </span>
        )}
        <button
          type="button"
          className={`btn btn-sm border ${isNegative(testCase.title) ? "border-primary" : "border-border"}`}
          aria-pressed={isNegative(testCase.title)}
          onClick={() => update({ title: toggleNeg(testCase.title) })}
        >
          NEG
        </button>
        <StatusBadge status={testCase.status} />
        {/* Marked unavailable rather than disabled while it runs: a disabled button would drop the keyboard's focus to the page. */}
        <button type="button" className="btn btn-primary btn-sm" aria-disabled={running} onClick={running ? undefined : onRun}>
          {running ? "Running..." : "Run"}
        </button>
      </div>

      <Field label="Scenario" hint="Describe the use case to test">
        <textarea
          className="input w-full"
          rows={2}
          placeholder="User wants to find pizza shops that are currently operating"
          value={testCase.scenario}
          onChange={(e) => update({ scenario: e.target.value })}
        />
      </Field>
      <Field label="User Prompt" hint="The exact prompt or interaction to begin the test">
        <textarea
          className="input w-full"
          rows={2}
          placeholder="Show me which pizza shops are open right now in San Francisco"
          value={testCase.userPrompt}
          onChange={(e) => update({ userPrompt: e.target.value })}
        />
      </Field>
      <Field label="Tool Triggered" hint="Which tools should be called?">
        {testCase.expectedToolCalls.map((assertion) => {
          const schema = (toolByName(assertion.toolName)?.inputSchema as { properties?: Record<string, { description?: string }> })?.properties;
          return (
            <div key={assertion.id} className="mb-2 rounded border border-border p-2" data-testid="tool-assertion">
              <div className="flex items-center gap-2">
                <select
                  className="input flex-1"
                  aria-label="Tool name"
                  value={assertion.toolName}
                  onChange={(e) => store.updateToolAssertion(testCase.id, assertion.id, { toolName: e.target.value })}
                >
                  <option value="">Select tool...</option>
                  {toolNameChoices(tools).map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))}
                  {assertion.toolName && !toolByName(assertion.toolName) && <option value={assertion.toolName}>{assertion.toolName}</option>}
                </select>
                <button
                  type="button"
                  className="btn btn-ghost btn-sm"
                  title="Remove tool assertion"
                  aria-label="Remove tool assertion"
                  onClick={() => store.removeToolAssertion(testCase.id, assertion.id)}
                >
                  <Trash2 className="h-3.5 w-3.5" />
                </button>
              </div>
              <div className="mt-2 text-xs font-medium">Arguments</div>
              {assertion.arguments.map((arg, index) => (
                <div key={index} className="mt-1 flex items-center gap-2">
                  <input
                    className="input flex-1 font-mono text-xs"
                    placeholder="param name"
                    value={arg.key}
                    onChange={(e) => store.updateToolAssertionArg(testCase.id, assertion.id, index, { key: e.target.value })}
                  />
                  <input
                    className="input flex-1 font-mono text-xs"
                    placeholder="expected value"
                    value={arg.value}
                    onChange={(e) => store.updateToolAssertionArg(testCase.id, assertion.id, index, { value: e.target.value })}
                  />
                  {schema?.[arg.key]?.description && <span className="text-xs text-muted-foreground">{schema[arg.key].description}</span>}
                  <button
                    type="button"
                    className="btn btn-ghost btn-sm"
                    aria-label="Remove argument"
                    title="Remove argument"
                    onClick={() => store.removeToolAssertionArg(testCase.id, assertion.id, index)}
                  >
                    <X className="h-3 w-3" />
                  </button>
                </div>
              ))}
              <button type="button" className="btn btn-ghost btn-sm mt-1" onClick={() => store.addToolAssertionArg(testCase.id, assertion.id)}>
                <Plus className="h-3 w-3" /> Add argument
              </button>
            </div>
          );
        })}
        <button type="button" className="btn btn-ghost btn-sm border border-border" onClick={() => store.addToolAssertion(testCase.id)}>
          <Plus className="h-3 w-3" /> Add expected tool call
        </button>
      </Field>
      <Field label="Expected Output" hint="The output or experience we should expect to receive back from the MCP server">
        <textarea
          className="input w-full"
          rows={2}
          placeholder="A list of pizza shops filtered to show only those currently open with their names, ratings, and locations"
          value={testCase.expectedOutput}
          onChange={(e) => update({ expectedOutput: e.target.value })}
        />
      </Field>

      <LastRun testCase={testCase} tools={tools} />

      <button
        type="button"
        className="btn btn-ghost btn-sm mt-4 border border-border"
        onClick={() => {
          store.removeTestCase(testCase.id);
          trackEvent("test_case_deleted", { test_id: testCase.id });
        }}
      >
        Delete test case
      </button>
    </div>
  );
}

function LastRun({ testCase, tools }: { testCase: TestCase; tools: ChatTool[] }) {
  const [raw, setRaw] = useState(false);
  const models = useLumbraStore((s) => s.models);
  if (testCase.status === "running") return <p className="text-sm text-muted-foreground">Running test...</p>;
  const messages = testCase.lastRunMessages;
  if (!messages) return <p className="text-sm text-muted-foreground">Click Run to execute this test</p>;
  const shown = messages.filter((m) => m.role !== "system");
  return (
    <div className="card p-4" data-testid="last-run">
      {/* Wraps at the narrowest window rather than pushing "Raw" past the card's edge. */}
      <div className="mb-2 flex flex-wrap items-center gap-3 text-xs">
        <StatusBadge status={testCase.status} />
        <span>{testCase.lastRunModel ? getModelDisplayName(testCase.lastRunModel, models) : ""}</span>
        <span className="whitespace-nowrap">{shown.length} messages</span>
        <span>{formatRunDuration(testCase.lastRunDuration ?? 0)}</span>
        <div className="ml-auto flex gap-1">
          <button type="button" className={`btn btn-sm ${raw ? "btn-ghost" : "btn-primary"}`} onClick={() => setRaw(false)}>
            Formatted
          </button>
          <button type="button" className={`btn btn-sm ${raw ? "btn-primary" : "btn-ghost"}`} onClick={() => setRaw(true)}>
            Raw
          </button>
        </div>
      </div>
      {raw ? (
        <pre className="overflow-auto rounded bg-muted p-2 text-xs">{JSON.stringify(messages, null, 2)}</pre>
      ) : (
        shown.filter((m) => m.role !== "tool").map((m, i) => <FormattedMessage key={i} message={m} testCase={testCase} tools={tools} />)
      )}
    </div>
  );
}

function FormattedMessage({ message, testCase, tools }: { message: RecordedMessage; testCase: TestCase; tools: ChatTool[] }) {
  if (message.role === "user") return <div className="mb-2 rounded bg-muted p-2 text-sm">{message.content}</div>;
  const expectations = testCase.expectedToolCalls.length > 0;
  return (
    <div className="mb-2 text-sm">
      {message.toolCalls?.map((call) => {
        const name = calledToolName(call);
        const tool = findChatTool(tools, call.name) ?? tools.find((t) => t.name === name);
        const uri = getToolWidgetUri(tool);
        const expected = callWasExpected(testCase.expectedToolCalls, name);
        return (
          <div key={call.id} className="mb-2 rounded border border-border p-2" data-testid="run-tool-call" data-tool={name}>
            <div className="flex items-center gap-1 font-mono text-xs">
              {name}
              {call.projectName && <span className="font-sans text-muted-foreground">{call.projectName}</span>}
              {expected && <Check className="h-3.5 w-3.5 text-success" aria-label="Expected call" />}
              {!expected && expectations && <X className="h-3.5 w-3.5 text-destructive" aria-label="Unexpected call" />}
            </div>
            {uri && (
              <WidgetErrorBoundary>
                <WidgetRenderer
                  uri={uri}
                  data={reduceToData(call.result ?? call.arguments)}
                  widgetsPort={tool?.widgetsPort ?? undefined}
                  projectPath={tool?.projectPath}
                />
              </WidgetErrorBoundary>
            )}
          </div>
        );
      })}
      {message.content && <div className="whitespace-pre-wrap">{message.content}</div>}
    </div>
  );
}
