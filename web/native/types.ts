// Result shapes of the native project, Node.js, deployment and generation commands.

export interface NodeJsInstallation {
  installed: boolean;
  bundled?: boolean;
  version?: string | null;
  npm_version?: string | null;
  path?: string | null;
}

export interface ProjectPrerequisites {
  all_met: boolean;
  node_installed: boolean;
  npm_installed: boolean;
  dependencies_installed: boolean;
  tsx_available: boolean;
  has_oauth: boolean;
  oauth_env_configured: boolean;
  missing_env_vars: string[];
  issues: string[];
}

export interface NodejsSetupStatus {
  nodejs_available: boolean;
  nodejs_source: "system" | "cached" | "none";
  nodejs_version?: string | null;
  tsx_available: boolean;
  cache_path?: string | null;
}

export interface PrerequisiteCheck {
  name: string;
  passed: boolean;
  message: string;
  details?: string | null;
}

export interface DiagnosticsResult {
  nodejs_check: PrerequisiteCheck;
  npm_check: PrerequisiteCheck;
  tsx_check: PrerequisiteCheck;
  network_check: PrerequisiteCheck;
  overall_status: string;
}

export interface ToolStatus {
  name: string;
  installed: boolean;
  version?: string | null;
  path?: string | null;
  critical: boolean;
}

export interface SystemEnvironment {
  nodejs: ToolStatus;
  npm: ToolStatus;
  npx: ToolStatus;
  python3: ToolStatus;
  uv: ToolStatus;
  vscode: ToolStatus;
  cursor: ToolStatus;
  antigravity: ToolStatus;
  overall_status: string;
  critical_tools_ok: boolean;
}

export interface InstalledIde {
  id: string;
  name: string;
  installed: boolean;
  path?: string | null;
}

export interface CreateProjectResult {
  success: boolean;
  project_path: string;
  project_name: string;
  node_version: string;
  error?: string | null;
}

export interface ProgressPayload {
  stage: string;
  progress: number;
  message: string;
}

export interface CliOutputPayload {
  line: string;
  stream_type: "info" | "warn" | "error" | "stdout" | "stderr";
  timestamp: number;
}

export interface HttpProxyResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

/** A folder chosen in the native folder chooser, read whole. */
export interface ChosenFolder {
  /** The folder's own name. */
  name: string;
  /** Every file under it: `path` is "name/sub/file"; `content` is null for a file that is not text. */
  files: Array<{ path: string; size: number; content: string | null }>;
}
