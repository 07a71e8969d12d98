// The resources screen's rules as plain functions: badges, URI templates,
// content shaping and the merged list of resources and widget examples.

export const WIDGET_MIME = "application/zandor-widget";

export interface ResourceItem {
  uri: string;
  name?: string;
  description?: string;
  mimeType?: string;
  projectId?: string;
  projectName?: string;
  widgetsPort?: number;
  [member: string]: unknown;
}

export interface WidgetExampleCase {
  name?: string;
  data?: unknown;
}

export interface WidgetExample {
  uri: string;
  name?: string;
  description?: string;
  examples?: WidgetExampleCase[];
  projectId?: string;
  projectName?: string;
  widgetsPort?: number;
  [member: string]: unknown;
}

const MIME_BADGES: Record<string, string> = {
  "application/json": "JSON",
  "text/csv": "CSV",
  "text/yaml": "YAML",
  "application/x-yaml": "YAML",
};

const ENDING_BADGES: Array<[string, string]> = [
  [".json", "JSON"],
  [".csv", "CSV"],
  [".yaml", "YAML"],
  [".yml", "YAML"],
  [".md", "MD"],
];

/** The short type shown on a row: exact MIME type, then the name's ending, then the subtype, then "FILE". */
export function typeBadge(item: { name?: unknown; uri?: unknown; mimeType?: unknown }): string {
  const mime = typeof item.mimeType === "string" ? item.mimeType : "";
  if (MIME_BADGES[mime]) return MIME_BADGES[mime];
  const label = typeof item.name === "string" && item.name !== "" ? item.name : typeof item.uri === "string" ? item.uri : "";
  for (const [ending, badge] of ENDING_BADGES) if (label.endsWith(ending)) return badge;
  const slash = mime.indexOf("/");
  if (slash >= 0) {
    const subtype = mime.slice(slash + 1).split("+")[0].toUpperCase();
    if (subtype !== "") return subtype;
  }
  return "FILE";
}

/** The names of a URI template's "{name}" runs, each once, in order of first appearance. */
export function placeholdersOf(uri: string): string[] {
  const names: string[] = [];
  for (const match of uri.matchAll(/\{([^}]+)\}/g)) if (!names.includes(match[1])) names.push(match[1]);
  return names;
}

/** Replaces the first "{name}" of each placeholder; values are inserted literally ("$&" stays "$&"). */
export function fillTemplate(uri: string, values: Record<string, string>): string {
  let filled = uri;
  for (const name of placeholdersOf(uri)) {
    const value = values[name] ?? "";
    filled = filled.replace(`{${name}}`, () => value);
  }
  return filled;
}

/** The fill button waits for every placeholder to have text. */
export function templateComplete(uri: string, values: Record<string, string>): boolean {
  return placeholdersOf(uri).every((name) => (values[name] ?? "") !== "");
}

export type CodeLanguage = "json" | "yaml" | "text";

export function languageOf(mimeType: unknown): CodeLanguage {
  const mime = typeof mimeType === "string" ? mimeType : "";
  if (mime.includes("json")) return "json";
  if (mime.includes("yaml")) return "yaml";
  return "text";
}

export const EMPTY_STRUCTURE = "Server returned empty or invalid content structure";
export const NO_CONTENT = "No text or blob content provided by server";
export const BINARY_HEADING = "[Binary Data (Base64)]";

function jsonText(value: unknown): string {
  try {
    const text = JSON.stringify(value, null, 2);
    if (typeof text === "string") return text;
  } catch {
    // a cycle or a BigInt: fall back to the plain form
  }
  return String(value);
}

/** The text shown for a "resources/read" result. */
export function contentTextOf(result: unknown): string {
  const contents = result && typeof result === "object" ? (result as { contents?: unknown }).contents : undefined;
  if (!Array.isArray(contents) || contents.length === 0) return EMPTY_STRUCTURE;
  const first = contents[0] && typeof contents[0] === "object" ? (contents[0] as { text?: unknown; blob?: unknown }) : {};
  if (typeof first.text === "string") return first.text;
  if (first.text !== undefined && first.text !== null) return jsonText(first.text);
  if (first.blob !== undefined && first.blob !== null) return `${BINARY_HEADING}\n\n${String(first.blob)}`;
  return NO_CONTENT;
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** Server resources in their order, then the widget examples no resource already lists. */
export function buildResourceList(resources: ResourceItem[], widgets: WidgetExample[]): ResourceItem[] {
  const listed = new Set(resources.map((r) => r.uri));
  const extra = widgets
    .filter((w) => !listed.has(w.uri))
    .map((w) => ({
      name: w.name,
      uri: w.uri,
      description: w.description,
      mimeType: WIDGET_MIME,
      projectId: w.projectId,
      projectName: w.projectName,
      widgetsPort: w.widgetsPort,
    }));
  return [...resources, ...extra];
}

export function filterResources(items: ResourceItem[], search: string): ResourceItem[] {
  const needle = search.toLowerCase();
  return items.filter(
    (item) => String(item.name ?? "").toLowerCase().includes(needle) || String(item.uri ?? "").toLowerCase().includes(needle),
  );
}

export function widgetExampleFor(widgets: WidgetExample[], uri: string | null): WidgetExample | undefined {
  return uri === null ? undefined : widgets.find((w) => w.uri === uri);
}

/** Whether selecting this URI reads it at once: no placeholders and no widget example of that URI. */
export function readsOnSelect(uri: string, widgets: WidgetExample[]): boolean {
  return placeholdersOf(uri).length === 0 && !widgetExampleFor(widgets, uri);
}
