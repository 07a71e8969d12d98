import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as bridge from "../index";
import { installFakeShell, type FakeShell } from "./fake-shell";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  shell.remove();
  vi.restoreAllMocks();
});

describe("invoke in the desktop app", () => {
  it("forwards the command and its arguments and resolves with the result", async () => {
    shell.on("get_app_version", () => ({ ok: "3.1.3" }));
    await expect(bridge.invoke("get_app_version")).resolves.toBe("3.1.3");
    shell.on("browse_directory", (args) => ({ ok: args }));
    await expect(bridge.invoke("browse_directory", { path: "/tmp" })).resolves.toEqual({ path: "/tmp" });
    expect(shell.calls).toEqual([
      { cmd: "get_app_version", args: {} },
      { cmd: "browse_directory", args: { path: "/tmp" } },
    ]);
  });

  it("rejects with the native error text as a plain string", async () => {
    await expect(bridge.invoke("no_such_command")).rejects.toBe("Command no_such_command not found");
  });

  it("keeps concurrent calls apart", async () => {
    shell.on("echo", (args) => ({ ok: args.n }));
    const results = await Promise.all([1, 2, 3].map((n) => bridge.invoke("echo", { n })));
    expect(results).toEqual([1, 2, 3]);
  });
});

describe("wrappers when the command fails", () => {
  const fail = (cmd: string) => shell.on(cmd, () => ({ err: "disk on fire" }));

  it("answer their failure values", async () => {
    for (const cmd of [
      "check_nodejs_installed",
      "check_project_prerequisites",
      "scrape_env_vars",
      "get_nodejs_setup_status",
      "needs_nodejs_download",
      "run_diagnostics",
      "detect_installed_ides",
    ])
      fail(cmd);
    await expect(bridge.checkNodeJsInstalled()).resolves.toEqual({ installed: false });
    const prerequisites = await bridge.checkProjectPrerequisites("/p");
    expect(prerequisites.all_met).toBe(false);
    expect(prerequisites.oauth_env_configured).toBe(false);
    expect(prerequisites.issues).toEqual(["Failed to check prerequisites: disk on fire"]);
    await expect(bridge.scrapeEnvVars("/p")).resolves.toEqual({});
    await expect(bridge.getNodejsSetupStatus()).resolves.toEqual({
      nodejs_available: false,
      nodejs_source: "none",
      tsx_available: false,
    });
    await expect(bridge.needsNodejsDownload()).resolves.toBe(false);
    const diagnostics = await bridge.runDiagnostics();
    expect(diagnostics.network_check).toEqual({ name: "Network", passed: false, message: "Error: disk on fire" });
    expect(diagnostics.overall_status).toBe("Diagnostics failed: disk on fire");
    await expect(bridge.detectInstalledIDEs()).resolves.toEqual([]);
  });

  it("rethrow the native text unchanged", async () => {
    fail("prepare_deployment_package");
    fail("check_system_environment");
    fail("open_in_ide");
    await expect(bridge.prepareDeploymentPackage("/p")).rejects.toBe("disk on fire");
    await expect(bridge.checkSystemEnvironment()).rejects.toBe("disk on fire");
    await expect(bridge.openInIDE("vscode", "/p")).rejects.toBe("disk on fire");
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining("[Desktop]"));
  });

  it("installProjectDependenciesStreaming resolves with nothing although the command answers", async () => {
    shell.on("install_project_dependencies_streaming", () => ({ ok: { exit_code: 0 } }));
    await expect(bridge.installProjectDependenciesStreaming("/p")).resolves.toBeUndefined();
    expect(shell.calls).toEqual([{ cmd: "install_project_dependencies_streaming", args: { projectPath: "/p" } }]);
  });

  it("httpProxy fills in headers and body and never logs the query", async () => {
    shell.on("http_proxy", () => ({ ok: { status: 201, headers: {}, body: "" } }));
    await expect(bridge.httpProxy("http://127.0.0.1:9/token?code=secret", "POST")).resolves.toMatchObject({
      status: 201,
    });
    expect(shell.calls[0].args).toEqual({
      url: "http://127.0.0.1:9/token?code=secret",
      method: "POST",
      headers: {},
      body: null,
    });
    const logged = vi.mocked(console.log).mock.calls.flat().join("\n");
    expect(logged).toContain("POST http://127.0.0.1:9/token -> 201");
    expect(logged).not.toContain("secret");
  });
});

describe("listen in the desktop app", () => {
  it("hands the handler the payload only, for its own event, until unsubscribed", async () => {
    shell.on("event:listen", () => ({ ok: 7 }));
    shell.on("event:unlisten", () => ({ ok: null }));
    const handler = vi.fn();
    const unlisten = await bridge.listen("cli-output", handler);
    shell.emit("cli-output", { line: "hello" });
    shell.emit("npm-install-progress", { stage: "x" });
    expect(handler.mock.calls).toEqual([[{ line: "hello" }]]);
    unlisten();
    shell.emit("cli-output", { line: "late" });
    expect(handler).toHaveBeenCalledTimes(1);
    await vi.waitFor(() =>
      expect(shell.calls.at(-1)).toEqual({ cmd: "event:unlisten", args: { event: "cli-output", id: 7 } }),
    );
    const logged = vi.mocked(console.log).mock.calls.flat().join("\n");
    expect(logged).not.toContain("hello");
  });

  it("resolves with a function that does nothing when the subscription is refused", async () => {
    shell.on("event:listen", () => ({ err: "operation event:listen not allowed by the window's capabilities" }));
    const handler = vi.fn();
    const unlisten = await bridge.listen("cli-output", handler);
    shell.emit("cli-output", { line: "x" });
    unlisten();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("openInBrowser falls through in order", () => {
  const steps = ["open_external_url", "opener:open_url", "shell:open"];
  it.each([
    [0, ["open_external_url"], false],
    [1, ["open_external_url", "opener:open_url"], false],
    [2, ["open_external_url", "opener:open_url", "shell:open"], false],
    [3, ["open_external_url", "opener:open_url", "shell:open"], true],
  ])("with %i failing desktop steps", async (failing, tried, newContext) => {
    steps.forEach((cmd, i) =>
      shell.on(cmd, () => (i < failing ? { err: `${cmd} refused` } : { ok: null })),
    );
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await expect(bridge.openInBrowser("https://example.test/a")).resolves.toBeUndefined();
    expect(shell.calls.map((c) => c.cmd)).toEqual(tried);
    expect(shell.calls[0].args).toEqual({ url: "https://example.test/a" });
    if (tried.includes("shell:open")) expect(shell.calls.at(-1)?.args).toEqual({ path: "https://example.test/a" });
    if (newContext) expect(open).toHaveBeenCalledWith("https://example.test/a", "_blank");
    else expect(open).not.toHaveBeenCalled();
  });
});
