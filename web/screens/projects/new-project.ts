// The new-project wizard's view model: its fixed lists, the rules of its
// buttons, and the creation run with its log, apart from React.
import type { CliOutputPayload, CreateProjectResult, SystemEnvironment } from "@/native";
import { failureLines } from "@/native/errors";

export const TEMPLATES = [
  { id: "basic", label: "Basic", description: "Minimal MCP server with default setup" },
  { id: "starter", label: "Starter", description: "Simple calculator for learning MCP basics" },
  { id: "full-featured", label: "OAuth", description: "Flight booking with OAuth 2.1 authentication" },
] as const;

export type TemplateId = (typeof TEMPLATES)[number]["id"];

export const BADGE_TOOLS = ["nodejs", "npm", "npx", "python3", "vscode", "cursor"] as const;

export type CreationStatus = "idle" | "creating" | "verifying" | "success" | "error";

export interface LogEntry {
  line: string;
  type: CliOutputPayload["stream_type"];
  timestamp: number;
}

export const logEntryOf = (payload: CliOutputPayload): LogEntry => ({
  line: payload.line,
  type: payload.stream_type,
  timestamp: payload.timestamp,
});

/**
 * Why a project name is refused, or null. The name becomes a folder inside the
 * chosen one and an argument of the command-line tool, so it must neither
 * leave that folder nor read as an option.
 */
export function projectNameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "") return null;
  if (trimmed.includes("\0")) return "A project name cannot contain a NUL character.";
  if (/[/\\]/.test(trimmed)) return 'A project name cannot contain "/" or "\\": the project is made inside the chosen folder.';
  if (trimmed === "." || trimmed === "..") return 'A project name cannot be "." or "..".';
  if (trimmed.startsWith("-")) return 'A project name cannot start with "-".';
  return null;
}

export function canCreateProject(report: SystemEnvironment | null, name: string, currentFolder: string): boolean {
  return (
    report !== null &&
    report.critical_tools_ok === true &&
    name.trim() !== "" &&
    projectNameProblem(name) === null &&
    currentFolder !== ""
  );
}

export type CheckTone = "error" | "warning" | "good";

export function checkTone(report: SystemEnvironment): CheckTone {
  if (!report.critical_tools_ok) return "error";
  return report.overall_status.includes("no IDE") ? "warning" : "good";
}

export const STATUS_TITLE: Record<CreationStatus, string> = {
  idle: "Ready to create",
  creating: "Creating project...",
  verifying: "Verifying project...",
  success: "Project created successfully!",
  error: "Project creation failed",
};

/** The progress bar's figure, and whether the percentage is shown beside it. */
export function progressOf(status: CreationStatus): { percent: number; shown: boolean } {
  const percent = status === "creating" ? 25 : status === "verifying" ? 85 : status === "success" ? 100 : 0;
  return { percent, shown: status !== "idle" && status !== "error" };
}

export type StepTwoAction = "continue" | "start" | "retry" | "processing" | null;

export function stepTwoAction(status: CreationStatus, busy: boolean): StepTwoAction {
  if (status === "success") return "continue";
  if (busy) return "processing";
  if (status === "idle") return "start";
  if (status === "error") return "retry";
  return null;
}

export interface CreationInput {
  name: string;
  template: TemplateId;
  directory: string;
  author: string;
  description: string;
}

export interface CreationDeps {
  createZandorProject: (
    projectName: string,
    template: string,
    directory: string,
    author?: string,
    description?: string,
  ) => Promise<CreateProjectResult>;
  verifyZandorProject: (projectPath: string) => Promise<boolean>;
  now: () => number;
}

export interface CreationHooks {
  append: (entry: LogEntry) => void;
  setStatus: (status: CreationStatus) => void;
  created: (result: CreateProjectResult) => void;
}

const optional = (text: string) => (text.trim() === "" ? undefined : text.trim());

/**
 * Creates and verifies the project; native lines arrive through the wizard's
 * own subscription meanwhile. Resolves true on success.
 */
export async function runCreation(input: CreationInput, deps: CreationDeps, hooks: CreationHooks): Promise<boolean> {
  const info = (line: string) => hooks.append({ line, type: "info", timestamp: deps.now() });
  hooks.setStatus("creating");
  info(`Creating project "${input.name}" with template "${input.template}"...`);
  try {
    const result = await deps.createZandorProject(
      input.name.trim(),
      input.template,
      input.directory,
      optional(input.author),
      optional(input.description),
    );
    if (!result.success) throw new Error(result.error || "Project creation failed");
    hooks.created(result);
    hooks.setStatus("verifying");
    info("Verifying project...");
    await deps.verifyZandorProject(result.project_path);
    hooks.setStatus("success");
    info("Project created and verified successfully!");
    return true;
  } catch (error) {
    hooks.setStatus("error");
    for (const line of failureLines(error)) hooks.append({ line, type: "error", timestamp: deps.now() });
    return false;
  }
}
