import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ParsedSpec } from "@/screens/spec-import";
import {
  importFromFile,
  importFromUrl,
  INVALID_JSON_FILE,
  MARKETPLACE_INTEGRATIONS,
  OPENAPI_PARSE_FAILED,
  POSTMAN_PARSE_FAILED,
  specSourceView,
} from "../app-wizard";
import type { ProjectRecord } from "@/project-records/types";

const imports = vi.hoisted(() => ({
  fetchApiSpec: vi.fn(),
  parseApiSpec: vi.fn(),
}));

// The wizards opened over the dialog are stood in for here: each only reports
// what the dialog gave it and hands a record back when asked.
vi.mock("@/screens/spec-import", () => ({
  fetchApiSpec: imports.fetchApiSpec,
  parseApiSpec: imports.parseApiSpec,
  SpecGenerationWizard: ({ spec, onClose, onProjectCreated }: { spec: ParsedSpec; onClose: () => void; onProjectCreated: (r: ProjectRecord) => void }) => (
    <div data-testid="spec-wizard" data-spec={spec.id}>
      <button type="button" onClick={onClose}>
        close spec wizard
      </button>
      <button type="button" onClick={() => onProjectCreated({ name: "gen", path: "/p/gen" })}>
        finish spec wizard
      </button>
    </div>
  ),
}));
vi.mock("../NewProjectWizard", () => ({
  NewProjectWizard: ({ onClose, onProjectCreated }: { onClose: () => void; onProjectCreated: (r: ProjectRecord) => void }) => (
    <div data-testid="new-project-wizard">
      <button type="button" onClick={onClose}>
        close new project
      </button>
      <button
        type="button"
        onClick={() => {
          onProjectCreated({ name: "made", path: "/p/made" });
          onClose();
        }}
      >
        finish new project
      </button>
    </div>
  ),
}));

const { GenerateAppWizard } = await import("../GenerateAppWizard");

const spec = (id: string): ParsedSpec => ({ id, title: "Pets", collections: [], baseUrl: "http://127.0.0.1", securitySchemes: {}, source: "openapi" });
const jsonFile = (name: string, text = "{}") => new File([text], name, { type: "application/json" });

beforeEach(() => {
  imports.fetchApiSpec.mockReset();
  imports.parseApiSpec.mockReset();
});
afterEach(cleanup);

describe("what the API to MCP tab shows", () => {
  test.each([
    ["", false, { urlShown: true, urlDisabled: false, dividerShown: true, postmanShown: true, pickerDisabled: false, footer: "hint" }],
    ["   ", false, { urlShown: true, urlDisabled: false, dividerShown: false, postmanShown: false, pickerDisabled: false, footer: "hint" }],
    [" http://x/s.json ", false, { urlShown: true, urlDisabled: false, dividerShown: false, postmanShown: false, pickerDisabled: true, footer: "swagger" }],
    ["", true, { urlShown: false, urlDisabled: true, dividerShown: false, postmanShown: true, pickerDisabled: false, footer: "postman" }],
  ])("URL %j, file %s", (url, hasFile, view) => {
    expect(specSourceView(url, hasFile)).toEqual(view);
  });
});

describe("the imports' error texts", () => {
  const file = (text: string) => ({ name: "c.json", text: async () => text });
  test.each([
    ["text that is not JSON", "not json {", () => spec("x"), INVALID_JSON_FILE],
    ["an import error", "{}", () => { throw new Error("Unrecognized API specification format."); }, "Unrecognized API specification format."],
    ["a thrown text", "{}", () => { throw "odd"; }, POSTMAN_PARSE_FAILED],
  ])("a file with %s", async (_, text, parse, error) => {
    expect(await importFromFile(file(text), parse)).toEqual({ ok: false, error });
  });

  test("a file is parsed with its name; a URL is fetched trimmed; a URL's non-error failure has its own text", async () => {
    const parse = vi.fn(() => spec("f"));
    expect(await importFromFile(file('{"info":{}}'), parse)).toEqual({ ok: true, spec: spec("f") });
    expect(parse).toHaveBeenCalledWith({ info: {} }, "c.json");
    const fetchSpec = vi.fn(async () => spec("u"));
    expect(await importFromUrl("  http://h/s.json ", fetchSpec)).toEqual({ ok: true, spec: spec("u") });
    expect(fetchSpec).toHaveBeenCalledWith("http://h/s.json");
    expect(await importFromUrl("http://h", async () => Promise.reject(42))).toEqual({ ok: false, error: OPENAPI_PARSE_FAILED });
  });
});

function openDialog() {
  const order: string[] = [];
  const onClose = vi.fn(() => order.push("close"));
  const onProjectCreated = vi.fn((record: ProjectRecord) => order.push(`created ${record.name}`));
  render(<GenerateAppWizard onClose={onClose} onProjectCreated={onProjectCreated} />);
  return { order, onClose, onProjectCreated };
}
const urlBox = () => screen.queryByLabelText("API description URL") as HTMLInputElement | null;
const picker = () => screen.getByTestId("spec-file-input") as HTMLInputElement;
const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));

describe("the dialog", () => {
  test("opens on API to MCP with the hint; only spaces hide the Postman section and show no button", async () => {
    openDialog();
    await waitFor(() => expect(screen.getByRole("dialog", { name: "Generate MCP App" })).toBeTruthy());
    expect(screen.getAllByRole("tab").map((t) => [t.textContent, t.getAttribute("aria-selected")])).toEqual([
      ["Create App", "false"],
      ["API to MCP", "true"],
      ["Marketplace", "false"],
    ]);
    expect(screen.getByText("Enter a URL or upload a file to continue")).toBeTruthy();
    fireEvent.change(urlBox()!, { target: { value: "   " } });
    expect(screen.queryByTestId("postman-section")).toBeNull();
    expect(screen.queryByTestId("or-divider")).toBeNull();
    expect(screen.queryByRole("button", { name: /Continue with/ })).toBeNull();
    expect(screen.getByText("Enter a URL or upload a file to continue")).toBeTruthy();
  });

  test("a drop takes only a name ending in .json; the picker takes any name; Remove brings the URL box back", async () => {
    openDialog();
    await waitFor(() => expect(screen.getByTestId("drop-zone")).toBeTruthy());
    const clicks = vi.fn();
    picker().addEventListener("click", clicks);
    for (const name of ["spec.yaml", "collection.JSON"]) {
      fireEvent.drop(screen.getByTestId("drop-zone"), { dataTransfer: { files: [jsonFile(name)] } });
      expect(screen.queryByTestId("chosen-file")).toBeNull();
    }
    fireEvent.change(picker(), { target: { files: [jsonFile("collection.JSON")] } });
    expect(screen.getByTestId("chosen-file").textContent).toBe("collection.JSON");
    expect(urlBox()).toBeNull();
    expect(screen.getByRole("button", { name: "Continue with Postman" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(clicks).not.toHaveBeenCalled();
    expect(urlBox()).not.toBeNull();
    fireEvent.drop(screen.getByTestId("drop-zone"), { dataTransfer: { files: [jsonFile("c.json")] } });
    expect(screen.getByTestId("chosen-file").textContent).toBe("c.json");
  });

  test("a file that is not JSON shows its text; an import error shows the import's", async () => {
    imports.parseApiSpec.mockImplementation(() => {
      throw new Error("Unrecognized API specification format. Please provide a valid OpenAPI 3.x, Swagger 2.0, or Postman Collection v2.x JSON.");
    });
    openDialog();
    await waitFor(() => expect(screen.getByTestId("drop-zone")).toBeTruthy());
    fireEvent.change(picker(), { target: { files: [jsonFile("notes.json", "plain words")] } });
    fireEvent.click(screen.getByRole("button", { name: "Continue with Postman" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(INVALID_JSON_FILE));
    fireEvent.change(picker(), { target: { files: [jsonFile("other.json", '{"hello":1}')] } });
    fireEvent.click(screen.getByRole("button", { name: "Continue with Postman" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toMatch(/^Unrecognized API specification format\./));
    expect(imports.parseApiSpec).toHaveBeenCalledWith({ hello: 1 }, "other.json");
  });

  test("a URL import opens the spec wizard; closing it keeps the URL; finishing reports, hides, then closes", async () => {
    imports.fetchApiSpec.mockRejectedValueOnce(new Error("Failed to fetch OpenAPI spec: 404 Not Found")).mockResolvedValue(spec("s1"));
    const { order } = openDialog();
    await waitFor(() => expect(urlBox()).not.toBeNull());
    fireEvent.change(urlBox()!, { target: { value: " http://127.0.0.1:9/openapi.json " } });
    fireEvent.click(screen.getByRole("button", { name: "Continue with Swagger" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Failed to fetch OpenAPI spec: 404 Not Found"));
    fireEvent.click(screen.getByRole("button", { name: "Continue with Swagger" }));
    await waitFor(() => expect(screen.getByTestId("spec-wizard").getAttribute("data-spec")).toBe("s1"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(imports.fetchApiSpec).toHaveBeenLastCalledWith("http://127.0.0.1:9/openapi.json");
    fireEvent.click(screen.getByText("close spec wizard"));
    expect(screen.queryByTestId("spec-wizard")).toBeNull();
    expect(urlBox()!.value).toBe(" http://127.0.0.1:9/openapi.json ");
    expect(order).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Continue with Swagger" }));
    await waitFor(() => expect(screen.getByTestId("spec-wizard")).toBeTruthy());
    fireEvent.click(screen.getByText("finish spec wizard"));
    expect(order).toEqual(["created gen", "close"]);
  });

  test("Create App opens the new-project wizard: closing it keeps the dialog, finishing reports then closes", async () => {
    const { order } = openDialog();
    await waitFor(() => expect(screen.getByRole("dialog")).toBeTruthy());
    tab("Create App");
    expect(screen.getAllByTestId("sdk-feature").map((c) => c.querySelector("p")!.textContent)).toEqual([
      "Decorators",
      "Type-Safe",
      "Authentication",
      "UI Widgets",
      "Architecture",
      "Performance",
    ]);
    const docs = screen.getByText("View full SDK documentation").closest("a")!;
    expect([docs.getAttribute("target"), docs.getAttribute("rel"), new URL(docs.href).pathname]).toEqual([
      "_blank",
      "noopener noreferrer",
      "/ai-agents/sdk-reference",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Create Zandor Project" }));
    fireEvent.click(screen.getByText("close new project"));
    expect(screen.queryByTestId("new-project-wizard")).toBeNull();
    expect(order).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Create Zandor Project" }));
    fireEvent.click(screen.getByText("finish new project"));
    expect(order[0]).toBe("created made");
    expect(order[1]).toBe("close");
  });

  test("the catalogue: choosing an entry enables Continue, which does nothing; tabs keep what was typed", async () => {
    const { order } = openDialog();
    await waitFor(() => expect(urlBox()).not.toBeNull());
    fireEvent.change(urlBox()!, { target: { value: "http://kept" } });
    tab("Marketplace");
    const cont = screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement;
    expect(cont.disabled).toBe(true);
    const entries = MARKETPLACE_INTEGRATIONS.map((e) => screen.getByRole("button", { name: new RegExp(`^${e.name}`) }));
    fireEvent.click(entries[1]);
    expect(entries.map((e) => e.getAttribute("aria-pressed"))).toEqual(["false", "true", "false", "false", "false", "false"]);
    expect(cont.disabled).toBe(false);
    fireEvent.click(cont);
    expect(order).toEqual([]);
    expect(screen.getByRole("dialog", { name: "Generate MCP App" })).toBeTruthy();
    tab("API to MCP");
    expect(urlBox()!.value).toBe("http://kept");
  });
});
