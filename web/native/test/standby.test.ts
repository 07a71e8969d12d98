import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as bridge from "../index";
import { countNativeRequests } from "./fake-shell";

// What every wrapper does in a plain browser: a stand-by answer or a fixed failure.
const standBy: Array<[string, () => Promise<unknown>, unknown]> = [
  ["checkNodeJsInstalled", () => bridge.checkNodeJsInstalled(), { installed: true, version: "browser-mode" }],
  [
    "checkProjectPrerequisites",
    () => bridge.checkProjectPrerequisites("/p"),
    {
      all_met: true,
      node_installed: true,
      npm_installed: true,
      dependencies_installed: true,
      tsx_available: true,
      oauth_env_configured: true,
      has_oauth: false,
      missing_env_vars: [],
      issues: [],
    },
  ],
  ["scrapeEnvVars", () => bridge.scrapeEnvVars("/p"), {}],
  [
    "getNodejsSetupStatus",
    () => bridge.getNodejsSetupStatus(),
    { nodejs_available: true, nodejs_source: "system", nodejs_version: "browser-mode", tsx_available: true },
  ],
  ["needsNodejsDownload", () => bridge.needsNodejsDownload(), false],
  [
    "runDiagnostics",
    () => bridge.runDiagnostics(),
    {
      nodejs_check: { name: "Node.js", passed: true, message: "Browser mode" },
      npm_check: { name: "npm", passed: true, message: "Browser mode" },
      tsx_check: { name: "tsx", passed: true, message: "Browser mode" },
      network_check: { name: "Network", passed: true, message: "Browser mode" },
      overall_status: "Browser mode - all checks skipped",
    },
  ],
  [
    "checkSystemEnvironment",
    () => bridge.checkSystemEnvironment(),
    {
      nodejs: { name: "Node.js", installed: true, version: "browser-mode", path: null, critical: true },
      npm: { name: "npm", installed: true, version: "browser-mode", path: null, critical: true },
      npx: { name: "npx", installed: true, version: "browser-mode", path: null, critical: true },
      python3: { name: "Python3", installed: true, version: "browser-mode", path: null, critical: false },
      uv: { name: "uv", installed: false, version: null, path: null, critical: false },
      vscode: { name: "VS Code", installed: true, version: null, path: null, critical: false },
      cursor: { name: "Cursor", installed: true, version: null, path: null, critical: false },
      antigravity: { name: "Antigravity", installed: true, version: null, path: null, critical: false },
      overall_status: "Browser mode",
      critical_tools_ok: true,
    },
  ],
  [
    "detectInstalledIDEs",
    () => bridge.detectInstalledIDEs(),
    [
      { id: "vscode", name: "Visual Studio Code", installed: true, path: null },
      { id: "cursor", name: "Cursor", installed: true, path: null },
    ],
  ],
  ["openInIDE", () => bridge.openInIDE("vscode", "/p"), undefined],
  ["verifyZandorProject", () => bridge.verifyZandorProject("/p"), true],
];

const failures: Array<[string, () => Promise<unknown>, string]> = [
  ["httpProxy", () => bridge.httpProxy("http://127.0.0.1/x", "GET"), "HTTP proxy requires the desktop app"],
  [
    "prepareDeploymentPackage",
    () => bridge.prepareDeploymentPackage("/p"),
    "Deployment package preparation is only available in the desktop app",
  ],
  ["downloadNodejs", () => bridge.downloadNodejs(), "Node.js download is only available in desktop app"],
  [
    "installProjectDependencies",
    () => bridge.installProjectDependencies("/p"),
    "Dependency installation is only available in desktop app",
  ],
  [
    "createZandorProject",
    () => bridge.createZandorProject("demo", "basic", "/tmp", "me", "d"),
    "Project creation is only available in the desktop app",
  ],
  [
    "installProjectDependenciesStreaming",
    () => bridge.installProjectDependenciesStreaming("/p"),
    "Dependency installation is only available in the desktop app",
  ],
  [
    "generateFromSpec",
    () => bridge.generateFromSpec({}),
    "Project generation from spec is only available in the desktop app",
  ],
];

describe("outside the desktop app", () => {
  let requests: ReturnType<typeof countNativeRequests>;
  beforeEach(() => {
    requests = countNativeRequests();
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => {
    requests.stop();
    vi.restoreAllMocks();
  });

  it("is not the desktop app in a plain browser", () => {
    expect(bridge.isDesktopApp()).toBe(false);
  });

  it.each(standBy)("%s answers its stand-by value", async (_name, call, expected) => {
    await expect(call()).resolves.toStrictEqual(expected);
    expect(requests.count()).toBe(0);
  });

  it.each(failures)("%s fails with its fixed text", async (_name, call, text) => {
    await expect(call()).rejects.toThrow(text);
    expect(requests.count()).toBe(0);
  });

  it("invoke rejects at once and listen resolves with a function that does nothing", async () => {
    await expect(bridge.invoke("get_app_version")).rejects.toThrow(/not running in the Quillory desktop app/);
    const handler = vi.fn();
    const unlisten = await bridge.onCliOutput(handler);
    unlisten();
    window.dispatchEvent(new CustomEvent("quillory:event", { detail: { event: "cli-output", payload: {} } }));
    expect(handler).not.toHaveBeenCalled();
    expect(requests.count()).toBe(0);
  });

  it("openInBrowser opens a new browsing context and nothing else", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await bridge.openInBrowser("https://example.test/docs");
    expect(open).toHaveBeenCalledWith("https://example.test/docs", "_blank");
    expect(requests.count()).toBe(0);
  });

  it("the test for the desktop app is repeated at every call", () => {
    const w = window as unknown as Record<string, unknown>;
    w.rpc = {};
    try {
      expect(bridge.isDesktopApp()).toBe(true);
    } finally {
      delete w.rpc;
    }
    expect(bridge.isDesktopApp()).toBe(false);
  });
});
