// Typed wrappers of the project, Node.js, deployment and generation commands.
// Outside the desktop app each answers a fixed stand-by value or throws a fixed
// text, without reaching for the native side at all.
import { invoke, listen, type UnlistenFn } from "./bridge";
import { isDesktopApp } from "./desktop";
import { errorText } from "./errors";
import type {
  ChosenFolder,
  CliOutputPayload,
  CreateProjectResult,
  DiagnosticsResult,
  HttpProxyResponse,
  InstalledIde,
  NodeJsInstallation,
  NodejsSetupStatus,
  ProgressPayload,
  ProjectPrerequisites,
  SystemEnvironment,
  ToolStatus,
} from "./types";

function failed(name: string, error: unknown): void {
  console.error(`[Desktop] ${name} failed: ${errorText(error)}`);
}

/** Calls the command; a failure is logged and handed on unchanged. */
async function invokeOrRethrow<T>(name: string, command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    failed(name, error);
    throw error;
  }
}

/** Calls the command; a failure is logged and answered with `fallback(error)`. */
async function invokeOr<T>(
  name: string,
  command: string,
  args: Record<string, unknown> | undefined,
  fallback: (error: string) => T,
): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    failed(name, error);
    return fallback(errorText(error));
  }
}

/** Logged without its query: sign-in requests may carry codes there. */
function safeUrl(url: string): string {
  const cut = url.search(/[?#]/);
  return cut === -1 ? url : url.slice(0, cut);
}

export async function httpProxy(
  url: string,
  method: string,
  headers?: Record<string, string> | null,
  body?: string | null,
): Promise<HttpProxyResponse> {
  if (!isDesktopApp()) throw new Error("HTTP proxy requires the desktop app");
  console.log(`[HTTP Proxy] ${method} ${safeUrl(url)}`);
  try {
    const response = await invoke<HttpProxyResponse>("http_proxy", {
      url,
      method,
      headers: headers ?? {},
      body: body ?? null,
    });
    console.log(`[HTTP Proxy] ${method} ${safeUrl(url)} -> ${response.status}`);
    return response;
  } catch (error) {
    console.error(`[HTTP Proxy] ${method} ${safeUrl(url)} failed: ${errorText(error)}`);
    throw error;
  }
}

export async function checkNodeJsInstalled(): Promise<NodeJsInstallation> {
  if (!isDesktopApp()) return { installed: true, version: "browser-mode" };
  return invokeOr("checkNodeJsInstalled", "check_nodejs_installed", undefined, () => ({ installed: false }));
}

export async function checkProjectPrerequisites(path: string): Promise<ProjectPrerequisites> {
  if (!isDesktopApp()) {
    return {
      all_met: true,
      node_installed: true,
      npm_installed: true,
      dependencies_installed: true,
      tsx_available: true,
      has_oauth: false,
      oauth_env_configured: true,
      missing_env_vars: [],
      issues: [],
    };
  }
  return invokeOr("checkProjectPrerequisites", "check_project_prerequisites", { path }, (error) => ({
    all_met: false,
    node_installed: false,
    npm_installed: false,
    dependencies_installed: false,
    tsx_available: false,
    has_oauth: false,
    oauth_env_configured: false,
    missing_env_vars: [],
    issues: [`Failed to check prerequisites: ${error}`],
  }));
}

export async function scrapeEnvVars(projectPath: string): Promise<Record<string, string>> {
  if (!isDesktopApp()) return {};
  return invokeOr("scrapeEnvVars", "scrape_env_vars", { projectPath }, () => ({}));
}

export async function prepareDeploymentPackage(projectPath: string): Promise<string> {
  if (!isDesktopApp()) throw new Error("Deployment package preparation is only available in the desktop app");
  return invokeOrRethrow("prepareDeploymentPackage", "prepare_deployment_package", { projectPath });
}

export async function getNodejsSetupStatus(): Promise<NodejsSetupStatus> {
  if (!isDesktopApp()) {
    return { nodejs_available: true, nodejs_source: "system", nodejs_version: "browser-mode", tsx_available: true };
  }
  return invokeOr("getNodejsSetupStatus", "get_nodejs_setup_status", undefined, () => ({
    nodejs_available: false,
    nodejs_source: "none",
    tsx_available: false,
  }));
}

export async function needsNodejsDownload(): Promise<boolean> {
  if (!isDesktopApp()) return false;
  return invokeOr("needsNodejsDownload", "needs_nodejs_download", undefined, () => false);
}

export async function downloadNodejs(): Promise<void> {
  if (!isDesktopApp()) throw new Error("Node.js download is only available in desktop app");
  await invokeOrRethrow("downloadNodejs", "download_nodejs");
}

export async function installProjectDependencies(path: string): Promise<void> {
  if (!isDesktopApp()) throw new Error("Dependency installation is only available in desktop app");
  await invokeOrRethrow("installProjectDependencies", "install_project_dependencies", { path });
}

function diagnostics(passed: boolean, message: string, overall: string): DiagnosticsResult {
  const check = (name: string) => ({ name, passed, message });
  return {
    nodejs_check: check("Node.js"),
    npm_check: check("npm"),
    tsx_check: check("tsx"),
    network_check: check("Network"),
    overall_status: overall,
  };
}

export async function runDiagnostics(): Promise<DiagnosticsResult> {
  if (!isDesktopApp()) return diagnostics(true, "Browser mode", "Browser mode - all checks skipped");
  return invokeOr("runDiagnostics", "run_diagnostics", undefined, (error) =>
    diagnostics(false, `Error: ${error}`, `Diagnostics failed: ${error}`),
  );
}

export function onNodejsDownloadProgress(handler: (payload: ProgressPayload) => void): Promise<UnlistenFn> {
  return listen<ProgressPayload>("nodejs-download-progress", handler);
}

export function onNpmInstallProgress(handler: (payload: ProgressPayload) => void): Promise<UnlistenFn> {
  return listen<ProgressPayload>("npm-install-progress", handler);
}

function browserTool(name: string, version: string | null, critical: boolean, installed = true): ToolStatus {
  return { name, installed, version, path: null, critical };
}

export async function checkSystemEnvironment(): Promise<SystemEnvironment> {
  if (!isDesktopApp()) {
    return {
      nodejs: browserTool("Node.js", "browser-mode", true),
      npm: browserTool("npm", "browser-mode", true),
      npx: browserTool("npx", "browser-mode", true),
      python3: browserTool("Python3", "browser-mode", false),
      uv: browserTool("uv", null, false, false),
      vscode: browserTool("VS Code", null, false),
      cursor: browserTool("Cursor", null, false),
      antigravity: browserTool("Antigravity", null, false),
      overall_status: "Browser mode",
      critical_tools_ok: true,
    };
  }
  return invokeOrRethrow("checkSystemEnvironment", "check_system_environment");
}

export async function detectInstalledIDEs(): Promise<InstalledIde[]> {
  if (!isDesktopApp()) {
    return [
      { id: "vscode", name: "Visual Studio Code", installed: true, path: null },
      { id: "cursor", name: "Cursor", installed: true, path: null },
    ];
  }
  return invokeOr("detectInstalledIDEs", "detect_installed_ides", undefined, () => []);
}

export async function openInIDE(ide: string, projectPath: string): Promise<void> {
  if (!isDesktopApp()) {
    console.log(`[Desktop] Cannot open ${ide} outside the desktop app`);
    return;
  }
  await invokeOrRethrow("openInIDE", "open_in_ide", { ide, projectPath });
}

export async function createZandorProject(
  projectName: string,
  template: string,
  directory: string,
  author?: string,
  description?: string,
): Promise<CreateProjectResult> {
  if (!isDesktopApp()) throw new Error("Project creation is only available in the desktop app");
  return invokeOrRethrow("createZandorProject", "create_zandor_project", {
    projectName,
    template,
    directory,
    author,
    description,
  });
}

export async function installProjectDependenciesStreaming(projectPath: string): Promise<void> {
  if (!isDesktopApp()) throw new Error("Dependency installation is only available in the desktop app");
  // The command's answer is not for the caller: progress comes as "cli-output" lines.
  await invokeOrRethrow("installProjectDependenciesStreaming", "install_project_dependencies_streaming", {
    projectPath,
  });
}

export async function verifyZandorProject(projectPath: string): Promise<boolean> {
  if (!isDesktopApp()) return true;
  return invokeOrRethrow("verifyZandorProject", "verify_zandor_project", { projectPath });
}

export function onCliOutput(handler: (payload: CliOutputPayload) => void): Promise<UnlistenFn> {
  return listen<CliOutputPayload>("cli-output", handler);
}

export async function generateFromSpec(config: unknown): Promise<unknown> {
  if (!isDesktopApp()) throw new Error("Project generation from spec is only available in the desktop app");
  return invokeOrRethrow("generateFromSpec", "generate_from_spec", { config });
}

/** The native folder chooser (the web view's own picks files only), then the folder read; null when cancelled. */
export async function chooseSkillFolder(): Promise<ChosenFolder | null> {
  if (!isDesktopApp()) throw new Error("Choosing a folder this way is only available in the desktop app");
  return invokeOrRethrow("chooseSkillFolder", "choose_skill_folder");
}
