import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { StrictMode } from "react";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { SpecGenerationWizard } from "../SpecGenerationWizard";
import type { ParsedApi, ParsedSpec } from "@/clients/spec-import/types";

const push = vi.fn();
vi.mock("next/navigation", () => ({ useRouter: () => ({ push }) }));

const op = (id: string, method: string, extra: Partial<ParsedApi> = {}): ParsedApi => ({
  id,
  name: id,
  method,
  path: `/${id}`,
  baseUrl: "https://x.test",
  parameters: [],
  ...extra,
});
const spec: ParsedSpec = {
  id: "s1",
  title: "Pet Store",
  description: "Pets",
  collections: [
    { id: "c1", name: "pets", apis: [op("list", "GET"), op("add", "POST", { auth: { type: "bearer" } })] },
    { id: "c2", name: "old", apis: [op("drop", "DELETE", { deprecated: true })] },
  ],
  baseUrl: "https://x.test",
  securitySchemes: {},
  source: "openapi",
};

let shell: FakeShell | null = null;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = null;
  vi.restoreAllMocks();
});

function desktop(generate: (args: Record<string, unknown>, s: FakeShell) => { ok: unknown } | { err: string }) {
  shell = installFakeShell();
  const s = shell;
  s.on("event:listen", () => ({ ok: 1 }));
  s.on("event:unlisten", () => ({ ok: null }));
  s.on("get_home_dir", () => ({ ok: "/home/u" }));
  s.on("browse_directory", ({ path }) => ({
    ok: {
      current_path: path,
      parent_path: "/home",
      contents: [
        { name: "zeta", path: `${path}/zeta`, is_dir: true, is_zandor_project: false },
        { name: "notes.txt", path: `${path}/notes.txt`, is_dir: false, is_zandor_project: false },
        { name: "alpha", path: `${path}/alpha`, is_dir: true, is_zandor_project: true },
      ],
    },
  }));
  s.on("detect_installed_ides", () => ({ ok: [] }));
  s.on("generate_from_spec", (args) => generate(args, s));
  return s;
}

const line = (text: string, stream_type = "info") => ({ line: text, stream_type, timestamp: 1 });

function open() {
  const onClose = vi.fn();
  const onProjectCreated = vi.fn();
  render(
    <StrictMode>
      <SpecGenerationWizard spec={spec} onClose={onClose} onProjectCreated={onProjectCreated} />
    </StrictMode>,
  );
  return { onClose, onProjectCreated };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const logLines = () => screen.queryAllByTestId("spec-log-line").map((el) => el.textContent);

async function toStepTwo(s: FakeShell) {
  await waitFor(() => expect(screen.getByTestId("current-folder").textContent).toBe("/home/u"));
  // Both StrictMode mounts have subscribed to the output lines.
  await waitFor(() => expect(s.calls.filter((c) => c.cmd === "event:listen")).toHaveLength(2));
  fireEvent.click(button("Generate Project"));
  await screen.findByText('Click "Start" to begin project generation...');
}

describe("the spec-generation wizard", () => {
  test("step 1: every API chosen, folders first, the name from the title", async () => {
    desktop(() => ({ err: "unused" }));
    open();
    await waitFor(() => expect(screen.getAllByTestId("spec-folder-entry").map((e) => e.textContent)).toEqual(["alpha", "zeta", "notes.txt"]));
    expect(screen.getByText("3 of 3 selected")).toBeTruthy();
    expect((screen.getByPlaceholderText("my-api-mcp") as HTMLInputElement).value).toBe("pet-store");
    expect((screen.getByPlaceholderText("MCP server for...") as HTMLInputElement).value).toBe("Pets");
    expect(screen.getByText("deprecated")).toBeTruthy();
    expect(screen.getAllByLabelText("Requires auth")).toHaveLength(1);
    fireEvent.click(screen.getAllByRole("button", { name: "Deselect all" })[0]);
    expect(screen.getByText("1 of 3 selected")).toBeTruthy();
    fireEvent.click(button("None"));
    expect(button("Generate Project").disabled).toBe(true);
    fireEvent.click(button("Select All"));
    expect(button("Generate Project").disabled).toBe(false);
  });

  test("a collection folds from a button of its own, and an endpoint's whole row ticks its box", async () => {
    desktop(() => ({ err: "unused" }));
    open();
    const fold = screen.getByRole("button", { name: "pets 2/2" });
    expect(fold.getAttribute("aria-expanded")).toBe("true");
    // The fold and "Select all" stand side by side: neither holds the other.
    expect(fold.contains(screen.getAllByRole("button", { name: "Deselect all" })[0])).toBe(false);
    fireEvent.click(screen.getByText("/list"));
    expect(screen.getByText("2 of 3 selected")).toBeTruthy();
    expect(fold.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(fold);
    expect(fold.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByLabelText("GET /list")).toBeNull();
    fireEvent.click(fold);
    expect((screen.getByLabelText("GET /list") as HTMLInputElement).checked).toBe(false);
  });

  test("a name that would leave the folder or read as an option is refused before any command runs", async () => {
    const s = desktop(() => ({ err: "unused" }));
    open();
    await waitFor(() => expect(button("Generate Project").disabled).toBe(false));
    for (const [name, text] of [
      ["../elsewhere", 'Project name cannot contain "/" or "\\"'],
      ["--template=x", 'Project name cannot start with "-"'],
      ["..", 'Project name cannot be "." or ".."'],
    ]) {
      fireEvent.change(screen.getByPlaceholderText("my-api-mcp"), { target: { value: name } });
      expect(screen.getByTestId("name-problem").textContent).toBe(text);
      expect(button("Generate Project").disabled).toBe(true);
    }
    expect(s.calls.some((c) => c.cmd === "generate_from_spec")).toBe(false);
  });

  test("a run that succeeds hands the new project on", async () => {
    const s = desktop(() => ({ ok: { success: true, project_path: "/home/u/pet-store", project_name: "pet-store", error: null } }));
    const { onClose, onProjectCreated } = open();
    await toStepTwo(s);
    fireEvent.click(button("Start"));
    await screen.findByText("Project Created!");
    const config = s.calls.find((c) => c.cmd === "generate_from_spec")!.args.config as Record<string, unknown>;
    expect(config).toMatchObject({ selectedApis: ["list", "add", "drop"], projectName: "pet-store", projectPath: "/home/u", description: "Pets" });
    expect("author" in config).toBe(false);
    expect(screen.getByTestId("project-summary").textContent).toContain("3 tools generated");
    expect(screen.getByTestId("project-summary").textContent).toContain("/home/u/pet-store");
    // Launches that fail say why, and leave the step as it was.
    s.on("open_in_terminal", () => ({ err: "No supported terminal emulator found" }));
    s.on("open_in_finder", () => ({ err: "Failed to open folder: No such file or directory (os error 2)" }));
    fireEvent.click(button("Open Terminal"));
    expect((await screen.findByRole("alert")).textContent).toBe("No supported terminal emulator found");
    fireEvent.click(button("Show in Explorer"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Failed to open folder: No such file or directory (os error 2)"));
    s.on("open_in_terminal", () => ({ ok: null }));
    fireEvent.click(button("Open Terminal"));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(s.calls.filter((c) => c.cmd === "open_in_terminal").map((c) => c.args)).toEqual([{ path: "/home/u/pet-store" }, { path: "/home/u/pet-store" }]);

    fireEvent.click(button("Open in Quillory"));
    // The new project's canvas follows, whichever screen was behind the wizard.
    expect(push).toHaveBeenCalledWith("/");
    expect(onProjectCreated).toHaveBeenCalledWith(
      expect.objectContaining({
        name: "pet-store",
        path: "/home/u/pet-store",
        mcpServerPath: "/home/u/pet-store",
        hasWidgets: false,
        widgetsPort: 3001,
        connectionType: "zandor",
      }),
    );
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("a failed run: each native line once and as text, the error and its native cause last, Retry; Back keeps the log", async () => {
    let runs = 0;
    const s = desktop((args, shell) => {
      runs++;
      shell.emit("cli-output", line("Generating project 'pet-store' from openapi spec..."));
      shell.emit("cli-output", line("<img src=x onerror=alert(1)>", "stderr"));
      shell.emit("cli-output", line("Generating module for 'pets'..."));
      return { err: "Project creation failed" };
    });
    open();
    await toStepTwo(s);
    fireEvent.click(button("Start"));
    await screen.findByText("Generation Failed");
    const expected = [
      '>Generating project "pet-store" from openapi spec...',
      ">Selected 3 APIs from 2 collections",
      ">Generating project 'pet-store' from openapi spec...",
      "><img src=x onerror=alert(1)>",
      ">Generating module for 'pets'...",
      ">Error: Unknown error",
      ">Project creation failed",
    ];
    expect(logLines()).toEqual(expected);
    expect(screen.getByTestId("spec-log").querySelector("img")).toBeNull();
    expect(screen.getByTestId("progress-percent").textContent).toBe("0%");
    expect(screen.getByTestId("status-line").textContent).toBe("Generating module: pets");

    fireEvent.click(button("Back"));
    fireEvent.click(button("Generate Project"));
    expect(logLines()).toEqual(expected);
    fireEvent.click(button("Retry"));
    await waitFor(() => expect(runs).toBe(2));
    await screen.findByRole("button", { name: "Retry" });
    // A retry starts a fresh log.
    expect(logLines()).toEqual(expected);
  });

  test("outside the desktop program no folder is known, so nothing can be generated", () => {
    open();
    expect(screen.getByTestId("current-folder").textContent).toBe("~");
    expect(button("Generate Project").disabled).toBe(true);
  });
});
