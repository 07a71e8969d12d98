// The app wizard's file branch with the real import and the real spec wizard:
// an API description chosen as a JSON file is parsed, its operations are
// listed for generation, and the generated project reaches the opener.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { parse } from "yaml";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { GenerateAppWizard } from "../GenerateAppWizard";
import type { ProjectRecord } from "@/project-records/types";

vi.mock("next/navigation", () => ({ useRouter: () => ({ push: vi.fn() }) }));

const fixture = (name: string) => readFileSync(join(__dirname, "../../../clients/spec-import/test/fixtures", name), "utf8");

let shell: FakeShell;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  shell = installFakeShell();
  shell.on("event:listen", () => ({ ok: 1 }));
  shell.on("event:unlisten", () => ({ ok: null }));
  shell.on("get_home_dir", () => ({ ok: "/home/u" }));
  shell.on("browse_directory", ({ path }) => ({ ok: { current_path: path, parent_path: "/home", contents: [] } }));
  shell.on("detect_installed_ides", () => ({ ok: [] }));
  shell.on("generate_from_spec", (args) => {
    const { projectName, projectPath } = args.config as { projectName: string; projectPath: string };
    return { ok: { success: true, project_path: `${projectPath}/${projectName}`, project_name: projectName, error: null } };
  });
});
afterEach(() => {
  cleanup();
  shell.remove();
  vi.restoreAllMocks();
});

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("an API description chosen as a file", () => {
  test.each([
    // The YAML fixture written out as JSON, as a user would export it.
    ["OpenAPI 3", "pets.json", JSON.stringify(parse(fixture("petstore.yaml"))), "Pet Store API", ["pets", "2024", "owners"], "pet-store-api"],
    ["Swagger 2", "orders.json", fixture("swagger.json"), "Legacy Orders", ["orders", "Default"], "legacy-orders"],
  ])("%s: listed in the spec wizard, generated, and handed to the opener", async (_, name, text, title, collections, project) => {
    const order: string[] = [];
    const onProjectCreated = vi.fn((record: ProjectRecord) => order.push(`created ${record.path}`));
    render(<GenerateAppWizard onClose={() => order.push("close")} onProjectCreated={onProjectCreated} />);
    const picker = (await screen.findByTestId("spec-file-input")) as HTMLInputElement;
    fireEvent.change(picker, { target: { files: [new File([text], name, { type: "application/json" })] } });
    fireEvent.click(button("Continue with Postman"));

    const wizard = await screen.findByTestId("spec-wizard");
    expect([...wizard.querySelectorAll("[data-collection]")].map((c) => c.getAttribute("data-collection"))).toEqual(collections);
    expect((screen.getByPlaceholderText("my-api-mcp") as HTMLInputElement).value).toBe(project);
    expect(screen.queryByRole("alert")).toBeNull();
    await waitFor(() => expect(screen.getByTestId("current-folder").textContent).toBe("/home/u"));
    await waitFor(() => expect(button("Generate Project").disabled).toBe(false));
    const chosen = Number(/(\d+) of \d+ selected/.exec(wizard.textContent ?? "")![1]);

    fireEvent.click(button("Generate Project"));
    fireEvent.click(await screen.findByRole("button", { name: "Start" }));
    await screen.findByText("Project Created!");
    const config = shell.calls.find((c) => c.cmd === "generate_from_spec")!.args.config as { selectedApis: string[]; spec: { title: string } };
    expect(config.selectedApis).toHaveLength(chosen);
    expect(config.spec.title).toBe(title);

    fireEvent.click(button("Open in Quillory"));
    expect(order).toEqual([`created /home/u/${project}`, "close"]);
    expect(onProjectCreated.mock.calls[0][0]).toMatchObject({ name: project, connectionType: "zandor" });
  });
});
