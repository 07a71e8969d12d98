// The canvas's tool panel: the tools screen's argument form with the panel's
// own texts, the failure result, the widget data under the
// result and the "tool_executed" record.
import { isAggregated, widgetDataOfText } from "@/screens/tools/calls";
import { formFields, type FormField } from "@/screens/tools/form";
import { isErrorToolResult } from "@/clients/mcp-transport/tool-result";

export const PANEL_EMPTY_SCHEMA_TEXT = "No arguments required";
export const FAILURE_FALLBACK = "Tool execution failed";

type Item = Record<string, unknown>;
const isObject = (value: unknown): value is Item => typeof value === "object" && value !== null && !Array.isArray(value);

/** The panel's drop-downs start at "Select...", numbers have no bounds and checkboxes no description. */
export function panelFields(schema: unknown): FormField[] {
  return formFields(schema as never).map((field) => {
    const unbounded = { ...field, min: undefined, max: undefined, exclusiveMin: undefined, exclusiveMax: undefined };
    if (field.kind === "enum") return { ...unbounded, emptyLabel: "Select..." };
    if (field.kind === "boolean") return { ...unbounded, description: undefined };
    return unbounded;
  });
}

/** The failure's own text, else the fixed one. The bridge rejects with plain strings. */
export function failureText(error: unknown): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  return FAILURE_FALLBACK;
}

/** A call that failed, or a result the server marked as an error. */
export function isErrorResult(result: unknown, callFailed: boolean): boolean {
  return callFailed || isErrorToolResult(result);
}

/** The widget's data: the first content item's text as JSON (its `data` when it also has `success`), else {message}. */
export function panelWidgetData(result: unknown): unknown {
  const content = isObject(result) && Array.isArray(result.content) ? result.content : [];
  const text = isObject(content[0]) ? content[0].text : undefined;
  if (typeof text !== "string") return result;
  return widgetDataOfText(text);
}

export interface ToolExecutedInputs {
  tool: Item;
  isAllMode: boolean;
  activeProjectPath: string | null | undefined;
  error?: string;
}

/** The "tool_executed" properties of one run; `error` present means it failed. */
export function toolExecutedProperties({ tool, isAllMode, activeProjectPath, error }: ToolExecutedInputs): Record<string, unknown> {
  const projectId = (isAggregated(tool) ? tool.projectId : activeProjectPath) || undefined;
  const base = { tool_name: tool.name, is_all_mode: isAllMode };
  if (error === undefined) return { ...base, project_id: projectId, success: true };
  return { ...base, project_id: projectId ?? "unknown", success: false, error };
}
