// The spec-generation wizard's view model: pure functions over its state.
import type { GenerationConfig, GenerationFeatures, ParsedCollection, ParsedSpec } from "@/clients/spec-import/types";

export type GenerationStatus = "idle" | "creating" | "success" | "error";

export interface LogEntry {
  line: string;
  type: string;
  timestamp: number;
}

export const AUTH_CHOICES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "none", label: "None" },
  { value: "api-key", label: "API Key" },
  { value: "bearer", label: "Bearer Token" },
  { value: "oauth2", label: "OAuth 2.0" },
];

export function initialProjectName(title: string): string {
  const name = title
    .toLowerCase()
    .replace(/[^a-z0-9-]/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "")
    .slice(0, 40);
  return name === "" ? "api-mcp-server" : name;
}

/**
 * Why a typed name cannot be a project folder inside the chosen one, or null.
 * The name is joined to the folder and handed to the command-line tool as an
 * argument, so it must stay one plain folder name that reads as no option.
 */
export function projectNameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "") return null;
  if (/[/\\]/.test(trimmed)) return 'Project name cannot contain "/" or "\\"';
  if (trimmed.includes("\0")) return "Project name cannot contain a NUL character";
  if (trimmed === "." || trimmed === "..") return 'Project name cannot be "." or ".."';
  if (trimmed.startsWith("-")) return 'Project name cannot start with "-"';
  return null;
}

export function initialFeatures(spec: ParsedSpec): GenerationFeatures {
  return {
    auth: spec.globalAuth?.type ?? "none",
    widgets: false,
    errorHandling: "basic",
    rateLimiting: false,
    caching: false,
    healthChecks: true,
  };
}

/** Every API id in collection and API order; an operation in two collections appears once. */
export function allApiIds(spec: ParsedSpec): string[] {
  const ids: string[] = [];
  for (const collection of spec.collections) for (const api of collection.apis) if (!ids.includes(api.id)) ids.push(api.id);
  return ids;
}

/** Counts an operation listed in two collections twice. */
export function totalApis(spec: ParsedSpec): number {
  return spec.collections.reduce((sum, collection) => sum + collection.apis.length, 0);
}

export function toggleApi(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((s) => s !== id) : [...selection, id];
}

export function collectionFullySelected(selection: readonly string[], collection: ParsedCollection): boolean {
  return collection.apis.every((api) => selection.includes(api.id));
}

export function toggleCollection(selection: readonly string[], collection: ParsedCollection): string[] {
  const ids = collection.apis.map((api) => api.id);
  if (collectionFullySelected(selection, collection)) return selection.filter((s) => !ids.includes(s));
  const next = [...selection];
  for (const id of ids) if (!next.includes(id)) next.push(id);
  return next;
}

export function canGenerate(selection: readonly string[], name: string, folder: string | null): boolean {
  return selection.length > 0 && name.trim() !== "" && folder !== null && folder !== "" && projectNameProblem(name) === null;
}

export interface ConfigInput {
  spec: ParsedSpec;
  selection: readonly string[];
  name: string;
  author: string;
  description: string;
  folder: string;
  features: GenerationFeatures;
}

export function generationConfig(input: ConfigInput): GenerationConfig {
  const author = input.author.trim();
  const description = input.description.trim();
  return {
    spec: input.spec,
    selectedApis: [...input.selection],
    projectName: input.name.trim(),
    projectPath: input.folder,
    ...(author !== "" ? { author } : {}),
    ...(description !== "" ? { description } : {}),
    features: input.features,
  };
}

/** The wizard's own two opening lines; the name shows as typed. */
export function startLines(name: string, spec: ParsedSpec, selectedCount: number): string[] {
  return [
    `Generating project "${name}" from ${spec.source} spec...`,
    `Selected ${selectedCount} APIs from ${spec.collections.length} collections`,
  ];
}

const PROGRESS: ReadonlyArray<[string, number]> = [
  ["Creating Zandor project", 10],
  ["Installing dependencies", 20],
  ["Generating API modules", 40],
  ["Generating module for", 50],
  ["Registered all modules", 70],
  ["Generating TypeScript types", 80],
  ["Verifying type safety", 90],
  ["Project generated successfully", 100],
];

export function progressPercent(status: GenerationStatus, log: readonly LogEntry[]): number {
  if (status === "success") return 100;
  if (status === "error" || status === "idle") return 0;
  const newest = log.at(-1)?.line ?? "";
  for (const [marker, percent] of PROGRESS) if (newest.includes(marker)) return percent;
  return status === "creating" ? 15 : 0;
}

export function statusLine(status: GenerationStatus, log: readonly LogEntry[]): string {
  if (log.length === 0) return status === "idle" ? "Ready to start" : "Initializing...";
  const info = [...log].reverse().find((entry) => entry.type === "info");
  if (!info) return "Processing...";
  const line = info.line;
  if (line.includes("✓")) return line;
  if (line.includes("Generating module for")) {
    const quoted = line.split("'");
    return `Generating module: ${quoted.length >= 3 ? quoted[1] : "..."}`;
  }
  return line;
}

export const METHOD_COLOURS: Record<string, string> = {
  GET: "bg-emerald-500/15 text-emerald-600",
  POST: "bg-blue-500/15 text-blue-600",
  PUT: "bg-amber-500/15 text-amber-600",
  PATCH: "bg-orange-500/15 text-orange-600",
  DELETE: "bg-red-500/15 text-red-600",
};

export function methodColour(method: string): string {
  return METHOD_COLOURS[method] ?? "bg-slate-500/15 text-slate-600";
}

export function logColour(type: string): string {
  if (type === "error") return "text-red-500";
  if (type === "warn") return "text-amber-500";
  if (type === "stderr") return "text-muted-foreground/70";
  return "text-foreground";
}
