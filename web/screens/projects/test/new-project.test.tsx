import { afterEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import type { SystemEnvironment } from "@/native";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { fileManagerLabel } from "@/ui/ProjectOpeners";
import { canCreateProject, progressOf, projectNameProblem, STATUS_TITLE, stepTwoAction, type CreationStatus } from "../new-project";
import { AddServerDialog } from "../AddServerDialog";
import { NewProjectWizard } from "../NewProjectWizard";

const push = vi.fn();
vi.mock("next/navigation", () => ({ useRouter: () => ({ push }) }));

let shell: FakeShell | null = null;
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = null;
});

const tool = (name: string, installed = true) => ({ name, installed, version: installed ? "1" : null, path: null, critical: false });
function report(patch: Partial<SystemEnvironment> = {}): SystemEnvironment {
  return {
    nodejs: tool("Node.js"),
    npm: tool("npm"),
    npx: tool("npx"),
    python3: tool("Python3", false),
    uv: tool("uv", false),
    vscode: tool("VS Code"),
    cursor: tool("Cursor", false),
    antigravity: tool("Antigravity", false),
    overall_status: "All tools ready",
    critical_tools_ok: true,
    ...patch,
  };
}

describe("the name refusal table", () => {
  test.each([
    ["my-server", null],
    ["  spaced  ", null],
    ["my..app", null],
    ["", null],
    ["a/b", /cannot contain "\/"/],
    ["/abs", /cannot contain "\/"/],
    ["..\\up", /cannot contain "\/"/],
    ["..", /cannot be "\." or "\.\."/],
    [" . ", /cannot be "\." or "\.\."/],
    ["-rf", /cannot start with "-"/],
    ["  --template", /cannot start with "-"/],
    ["a\0b", /NUL/],
  ])("%j", (name, problem) => {
    const found = projectNameProblem(name);
    if (problem === null) expect(found).toBeNull();
    else expect(found).toMatch(problem);
  });
});

describe("the wizard's rules", () => {
  test.each([
    [report(), "demo", "/home/u", true],
    [report(), "   ", "/home/u", false],
    [report(), "demo", "", false],
    [report({ critical_tools_ok: false }), "demo", "/home/u", false],
    [null, "demo", "/home/u", false],
    [report(), "../demo", "/home/u", false],
  ])("Create Project with report %#, name %j, folder %j: %s", (r, name, folder, enabled) => {
    expect(canCreateProject(r, name, folder)).toBe(enabled);
  });

  test("progress figures and titles by status", () => {
    const rows = (["idle", "creating", "verifying", "success", "error"] as CreationStatus[]).map((s) => [s, progressOf(s), STATUS_TITLE[s]]);
    expect(rows).toEqual([
      ["idle", { percent: 0, shown: false }, "Ready to create"],
      ["creating", { percent: 25, shown: true }, "Creating project..."],
      ["verifying", { percent: 85, shown: true }, "Verifying project..."],
      ["success", { percent: 100, shown: true }, "Project created successfully!"],
      ["error", { percent: 0, shown: false }, "Project creation failed"],
    ]);
  });

  test("step 2 offers Start, Retry, Processing or Continue; after a success only Continue", () => {
    const rows = [
      stepTwoAction("idle", false),
      stepTwoAction("creating", true),
      stepTwoAction("error", false),
      stepTwoAction("success", false),
      stepTwoAction("success", true),
    ];
    expect(rows).toEqual(["start", "processing", "retry", "continue", "continue"]);
  });

  test("the file-manager button says Finder only in the desktop app on a Mac", () => {
    expect([fileManagerLabel(true, "Linux x86_64"), fileManagerLabel(true, "MacIntel"), fileManagerLabel(false, "MacIntel")]).toEqual([
      "Show in Explorer",
      "Show in Finder",
      "Show in Explorer",
    ]);
  });
});

const listing = (path: string) => ({
  current_path: path,
  parent_path: path === "/" ? null : "/",
  contents: [
    { name: "notes.txt", path: `${path}/notes.txt`, is_dir: false, is_zandor_project: false },
    { name: "zeta", path: `${path}/zeta`, is_dir: true, is_zandor_project: false },
    { name: "made", path: `${path}/made`, is_dir: true, is_zandor_project: true },
    { name: "alpha", path: `${path}/alpha`, is_dir: true, is_zandor_project: false },
    // The home folder holds one of the quick places.
    ...(path === "/home/u" ? [{ name: "projects", path: `${path}/projects`, is_dir: true, is_zandor_project: false }] : []),
  ],
});

function desktopShell(env: SystemEnvironment = report()): FakeShell {
  const s = installFakeShell();
  s.on("event:listen", () => ({ ok: 1 }));
  s.on("event:unlisten", () => ({ ok: null }));
  s.on("check_system_environment", () => ({ ok: env }));
  s.on("get_home_dir", () => ({ ok: "/home/u" }));
  s.on("browse_directory", ({ path }) => ({ ok: listing(String(path)) }));
  s.on("detect_installed_ides", () => ({ ok: [{ id: "vscode", name: "Visual Studio Code", installed: true, path: "/usr/bin/code" }] }));
  s.on("open_in_ide", () => ({ ok: null }));
  return s;
}

const line = (text: string, stream_type = "stdout") => ({ line: text, stream_type, timestamp: 1 });
const logLines = () => [...screen.getByTestId("creation-log").querySelectorAll("[data-log-type]")].map((el) => [el.getAttribute("data-log-type"), el.textContent]);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

function openWizard() {
  const onClose = vi.fn();
  const onProjectCreated = vi.fn();
  render(
    <StrictMode>
      <NewProjectWizard onClose={onClose} onProjectCreated={onProjectCreated} />
    </StrictMode>,
  );
  return { onClose, onProjectCreated };
}

describe("the wizard", () => {
  test("form: badges, sorted folders, a project folder does not open, and the enabling rule of Create Project", async () => {
    shell = desktopShell(report({ overall_status: "Ready (no IDE found)" }));
    openWizard();
    await waitFor(() => expect(screen.getByTestId("wizard-folder").textContent).toBe("/home/u"));
    const check = screen.getByTestId("system-check");
    expect(check.getAttribute("data-tone")).toBe("warning");
    expect([...check.querySelectorAll("[data-installed]")].map((b) => `${b.textContent}:${b.getAttribute("data-installed")}`)).toEqual([
      "Node.js:true",
      "npm:true",
      "npx:true",
      "Python3:false",
      "VS Code:true",
      "Cursor:false",
    ]);
    expect(screen.getAllByTestId("wizard-entry").map((e) => e.textContent)).toEqual(["alpha", "made", "projects", "zeta", "notes.txt"]);
    const browsed = () => shell!.calls.filter((c) => c.cmd === "browse_directory").length;
    const before = browsed();
    fireEvent.click(screen.getByText("made"));
    fireEvent.click(screen.getByText("notes.txt"));
    expect(browsed()).toBe(before);

    expect(button("Create Project").disabled).toBe(true);
    const name = screen.getByPlaceholderText("my-mcp-server");
    fireEvent.change(name, { target: { value: "   " } });
    expect(button("Create Project").disabled).toBe(true);
    fireEvent.change(name, { target: { value: "-x" } });
    expect(screen.getByRole("alert").textContent).toBe('A project name cannot start with "-".');
    expect(button("Create Project").disabled).toBe(true);
    fireEvent.change(name, { target: { value: "demo" } });
    expect(button("Create Project").disabled).toBe(false);

    // Only the places that are there have a button, the same list as every folder browser's.
    expect(screen.getAllByTitle(/^~/).map((b) => b.textContent)).toEqual(["Home", "Projects"]);
    fireEvent.click(screen.getByText("Projects"));
    await waitFor(() => expect(screen.getByTestId("wizard-folder").textContent).toBe("/home/u/projects"));
    fireEvent.click(screen.getByText("alpha"));
    await waitFor(() => expect(screen.getByTestId("wizard-folder").textContent).toBe("/home/u/projects/alpha"));
  });

  test("a failed listing shows the fixed text; without a system report Create Project stays off", async () => {
    shell = desktopShell();
    shell.on("check_system_environment", () => ({ err: "boom" }));
    shell.on("browse_directory", () => ({ err: "Permission denied" }));
    vi.spyOn(console, "error").mockImplementation(() => {});
    openWizard();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Failed to browse directory"));
    await waitFor(() => expect(screen.queryByTestId("system-check-pending")).toBeNull());
    expect(screen.queryByTestId("system-check")).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("my-mcp-server"), { target: { value: "demo" } });
    expect(button("Create Project").disabled).toBe(true);
  });

  test("a failed creation, then Retry: the log in arrival order, once each under StrictMode, as text; the record handed on", async () => {
    shell = desktopShell();
    vi.spyOn(console, "error").mockImplementation(() => {});
    let attempt = 0;
    shell.on("create_zandor_project", (args) => {
      attempt++;
      shell!.emit("cli-output", line("Running: npx @ferrowyn/cli@latest init demo", "info"));
      shell!.emit("cli-output", line("<b>not bold</b>"));
      if (attempt === 1) {
        shell!.emit("cli-output", line("npm warn slow", "warn"));
        return { err: "Project creation failed" };
      }
      return { ok: { success: true, project_path: `${args.directory}/demo`, project_name: "demo", node_version: "v20.1.0", error: null } };
    });
    shell.on("verify_zandor_project", () => {
      shell!.emit("cli-output", line("Verifying project...", "info"));
      return { ok: true };
    });
    const { onClose, onProjectCreated } = openWizard();
    await waitFor(() => expect(screen.getByTestId("wizard-folder").textContent).toBe("/home/u"));
    await waitFor(() => expect(screen.getByTestId("system-check")).toBeTruthy());
    fireEvent.change(screen.getByPlaceholderText("my-mcp-server"), { target: { value: "  demo " } });
    fireEvent.click(button("Create Project"));
    expect(screen.getByText('Click "Start" to begin project creation...')).toBeTruthy();
    fireEvent.click(button("Start"));
    await waitFor(() => expect(screen.getByTestId("creation-step").getAttribute("data-status")).toBe("error"));
    expect(logLines()).toEqual([
      ["info", '>Creating project "  demo " with template "basic"...'],
      ["info", ">Running: npx @ferrowyn/cli@latest init demo"],
      ["stdout", "><b>not bold</b>"],
      ["warn", ">npm warn slow"],
      ["error", ">Error: Unknown error"],
      ["error", ">Project creation failed"],
    ]);
    expect(screen.getByTestId("creation-log").querySelector("b")).toBeNull();
    expect(screen.getByText("Project creation failed", { selector: "h5" })).toBeTruthy();
    const create = shell.calls.find((c) => c.cmd === "create_zandor_project")!;
    expect(create.args).toEqual({ projectName: "demo", template: "basic", directory: "/home/u" });

    fireEvent.click(button("Retry"));
    await waitFor(() => expect(screen.getByText("Project Created!")).toBeTruthy());
    const summary = within(screen.getByTestId("project-summary"));
    expect(summary.getByText("/home/u/demo")).toBeTruthy();
    expect(summary.getByText("v20.1.0")).toBeTruthy();
    expect(shell.calls.filter((c) => c.cmd === "verify_zandor_project").map((c) => c.args)).toEqual([{ projectPath: "/home/u/demo" }]);
    await waitFor(() => expect(button("Visual Studio Code")).toBeTruthy());
    expect(button("Show in Explorer")).toBeTruthy();
    fireEvent.click(button("Visual Studio Code"));
    await waitFor(() => expect(shell!.calls.some((c) => c.cmd === "open_in_ide")).toBe(true));
    expect(shell.calls.find((c) => c.cmd === "open_in_ide")!.args).toEqual({ ide: "vscode", projectPath: "/home/u/demo" });
    // An IDE that cannot be started says why.
    shell.on("open_in_ide", () => ({ err: "Failed to open VS Code: No such file or directory (os error 2)" }));
    fireEvent.click(button("Visual Studio Code"));
    expect((await screen.findByRole("alert")).textContent).toBe("Failed to open VS Code: No such file or directory (os error 2)");

    const order: string[] = [];
    onProjectCreated.mockImplementation(() => order.push("created"));
    onClose.mockImplementation(() => order.push("close"));
    push.mockImplementation(() => order.push("canvas"));
    fireEvent.click(button("Open in Quillory"));
    expect(order).toEqual(["created", "close", "canvas"]);
    expect(push).toHaveBeenCalledWith("/");
    const record = onProjectCreated.mock.calls[0][0];
    expect({ ...record, lastConnected: typeof record.lastConnected }).toEqual({
      name: "demo",
      path: "/home/u/demo",
      hasWidgets: false,
      widgetsPort: 3001,
      mcpServerPath: "/home/u/demo",
      connectionType: "zandor",
      lastConnected: "string",
    });
    expect(Number.isNaN(Date.parse(record.lastConnected))).toBe(false);
  });

  test("a success sends the template and the trimmed author, and leaves no way back", async () => {
    shell = desktopShell();
    shell.on("create_zandor_project", (args) => {
      shell!.emit("cli-output", line("created src/index.ts"));
      return { ok: { success: true, project_path: `${args.directory}/app`, project_name: "app", node_version: "v20", error: null } };
    });
    shell.on("verify_zandor_project", () => ({ ok: true }));
    openWizard();
    await waitFor(() => expect(screen.getByTestId("system-check")).toBeTruthy());
    await waitFor(() => expect(screen.getByTestId("wizard-folder").textContent).toBe("/home/u"));
    fireEvent.click(screen.getByText("OAuth"));
    fireEvent.change(screen.getByPlaceholderText("my-mcp-server"), { target: { value: "app" } });
    fireEvent.change(screen.getByPlaceholderText("Your name"), { target: { value: " Ann " } });
    fireEvent.click(button("Create Project"));
    fireEvent.click(button("Start"));
    await waitFor(() => expect(screen.getByText("Project Created!")).toBeTruthy());
    expect(shell.calls.find((c) => c.cmd === "create_zandor_project")!.args).toEqual({
      projectName: "app",
      template: "full-featured",
      directory: "/home/u",
      author: "Ann",
    });
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
  });

  test("the backdrop does not close; the close button does", async () => {
    shell = desktopShell();
    const { onClose } = openWizard();
    fireEvent.click(screen.getByTestId("wizard-backdrop"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(button("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.getByTestId("wizard-folder").textContent).toBe("/home/u"));
  });

  test("opened from the connect dialog, a click on its backdrop closes neither", async () => {
    shell = desktopShell();
    const onClose = vi.fn();
    render(<AddServerDialog onClose={onClose} onConnect={vi.fn()} />);
    fireEvent.click(screen.getByRole("tab", { name: "Zandor Project" }));
    fireEvent.click(button("Create App"));
    await waitFor(() => expect(screen.getByRole("dialog", { name: "Create MCP Project" })).toBeTruthy());
    fireEvent.click(screen.getByTestId("wizard-backdrop"));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Create MCP Project" })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("wizard-folder").textContent).toBe("/home/u"));
  });
});
