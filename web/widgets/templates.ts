// Which widget a tool shows, and whether it runs as a task.

type Tool = Record<string, unknown> | null | undefined;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/** The widget address of a tool, from the first metadata field that names one. */
export function getToolWidgetUri(tool: Tool): string | undefined {
  if (!isObject(tool)) return undefined;
  const meta = isObject(tool._meta) ? tool._meta : {};
  const ui = isObject(meta.ui) && "resourceUri" in meta.ui ? text(meta.ui.resourceUri) : undefined;
  const widget = isObject(tool.widget) ? text(tool.widget.route) : undefined;
  return ui ?? text(meta["openai/outputTemplate"]) ?? text(meta["ui/template"]) ?? widget ?? text(tool.outputTemplate);
}

export type TaskSupport = "forbidden" | "optional" | "required" | string;

export function getToolTaskSupport(tool: Tool): TaskSupport {
  const execution = isObject(tool) && isObject(tool.execution) ? tool.execution : null;
  return typeof execution?.taskSupport === "string" ? execution.taskSupport : "forbidden";
}
