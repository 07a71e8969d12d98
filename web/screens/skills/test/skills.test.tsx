import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useProjectStore } from "@/stores/projects";
import { projectStorageId } from "@/stores/projects/storage-id";
import { parseSkillMd, readSkillUpload, textOfBytes } from "../skills";
import { useSkillsStore } from "../store";
import { SkillsScreen } from "../SkillsScreen";
import { installFakeShell } from "@/native/test/fake-shell";

const reset = () => {
  localStorage.clear();
  useSkillsStore.setState({ skills: [], selectedSkillId: null, currentProjectId: "default", saveError: null });
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
};
beforeEach(() => {
  reset();
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("SKILL.md front matter", () => {
  test.each([
    ["no front matter: untitled, whole text as body", "# Hello\nbody\n", { name: "Untitled Skill", description: "", body: "# Hello\nbody" }],
    ["quoted values lose one quote each side", '---\nname: "pdf-tools"\ndescription: \'Reads PDFs\'\n---\n\nUse it.\n', { name: "pdf-tools", description: "Reads PDFs", body: "Use it." }],
    ["later line wins, fences may carry trailing blanks", "---  \nname: a\nname: b\n---\t\nx", { name: "b", description: "", body: "x" }],
    ["missing name is untitled", "---\ndescription: d\n---\nbody", { name: "Untitled Skill", description: "d", body: "body" }],
    ["an unclosed fence is no front matter", "---\nname: a\nbody", { name: "Untitled Skill", description: "", body: "---\nname: a\nbody" }],
    ["CRLF line ends", "---\r\nname: win\r\n---\r\nbody\r\n", { name: "win", description: "", body: "body" }],
  ])("%s", (_label, text, expected) => {
    expect(parseSkillMd(text)).toEqual(expected);
  });
});

describe("upload reading", () => {
  test("folder name from the first nested path, file names by last segment, SKILL.md in any case (last wins)", () => {
    const upload = readSkillUpload([
      { path: "", name: "loose.txt", content: "l", size: 1 },
      { path: "my-skill/Skill.md", name: "Skill.md", content: "first", size: 5 },
      { path: "my-skill/docs/ref.md", name: "ref.md", content: "r", size: 1 },
      { path: "other/SKILL.MD", name: "SKILL.MD", content: "last", size: 4 },
    ]);
    expect(upload.folderName).toBe("my-skill");
    expect(upload.files.map((f) => f.name)).toEqual(["loose.txt", "Skill.md", "ref.md", "SKILL.MD"]);
    expect(upload.skillMd).toBe("last");
    expect(readSkillUpload([{ path: "", name: "a.md", content: "", size: 0 }]).folderName).toBe("skills");
  });

  test("text and binary bytes", () => {
    expect(textOfBytes(new TextEncoder().encode("héllo"))).toBe("héllo");
    expect(textOfBytes(new Uint8Array([0x89, 0x50, 0x4e, 0x47]))).toBeNull();
    expect(textOfBytes(new Uint8Array([0x61, 0x00, 0x62]))).toBeNull();
  });

  test.each([
    [null, "default"],
    ["", "default"],
    ["my project/v2.0", "my_project_v2_0"],
    ["ok_name-1", "ok_name-1"],
  ])("storage id of %j is %j", (name, id) => {
    expect(projectStorageId(name)).toBe(id);
  });
});

describe("skills store", () => {
  const fields = { name: "a", description: "", content: "c", files: [], enabled: true };

  test("projects with the same name share one key; another name has its own", () => {
    const store = useSkillsStore.getState();
    store.setCurrentProject("shop");
    store.addSkill(fields);
    store.loadFromStorage("other");
    expect(useSkillsStore.getState().skills).toEqual([]);
    store.loadFromStorage("shop");
    expect(useSkillsStore.getState().skills.map((s) => s.name)).toEqual(["a"]);
    expect(JSON.parse(localStorage.getItem("quillory_skills_shop")!)).toHaveLength(1);
  });

  test("a change that cannot be saved is undone and says why", () => {
    const store = useSkillsStore.getState();
    store.addSkill(fields);
    const setItem = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    expect(store.addSkill({ ...fields, name: "big" })).toBeNull();
    expect(useSkillsStore.getState().skills.map((s) => s.name)).toEqual(["a"]);
    expect(useSkillsStore.getState().saveError).toMatch(/storage is full/);
    setItem.mockRestore();
    store.toggleSkill(useSkillsStore.getState().skills[0].id);
    expect(useSkillsStore.getState().saveError).toBeNull();
  });

  test("removing the selected skill clears the selection; unreadable storage loads empty", () => {
    const store = useSkillsStore.getState();
    const id = store.addSkill(fields)!;
    expect(useSkillsStore.getState().selectedSkillId).toBe(id);
    store.removeSkill(id);
    expect(useSkillsStore.getState().selectedSkillId).toBeNull();
    localStorage.setItem("quillory_skills_bad", "{not json");
    store.loadFromStorage("bad");
    expect(useSkillsStore.getState().skills).toEqual([]);
  });
});

function folderFile(path: string, bytes: string | Uint8Array<ArrayBuffer>): File {
  const file = new File([bytes], path.split("/").pop()!);
  Object.defineProperty(file, "webkitRelativePath", { value: path });
  return file;
}

describe("skills screen", () => {
  test("upload a folder: binary files are refused by name, the skill is listed and previewed", async () => {
    render(<SkillsScreen />);
    expect(screen.getByText("No skills yet. Upload a skill folder or create one manually.")).toBeTruthy();
    fireEvent.click(screen.getByText("Upload"));
    const upload = screen.getByRole("button", { name: "Upload Skill" }) as HTMLButtonElement;
    expect(upload.disabled).toBe(true);
    fireEvent.change(screen.getByTestId("skill-folder-input"), {
      target: {
        files: [
          folderFile("pdf/notes.txt", "n"),
          folderFile("pdf/logo.png", new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 1])),
        ],
      },
    });
    await screen.findByText(/No SKILL.md file found/);
    expect(upload.disabled).toBe(true);
    fireEvent.change(screen.getByTestId("skill-folder-input"), {
      target: {
        files: [
          folderFile("pdf/SKILL.md", '---\nname: "pdf-tools"\ndescription: Reads PDFs\n---\n# Steps\nOpen the file.'),
          folderFile("pdf/logo.png", new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 1])),
        ],
      },
    });
    await screen.findByText("Name: pdf-tools");
    expect(screen.getByRole("alert").textContent).toMatch(/logo\.png/);
    expect(screen.getByText("~/skills/pdf/")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Upload Skill" }));
    await waitFor(() => expect(screen.getAllByTestId("skill-row")).toHaveLength(1));
    expect(screen.getByText("1 active")).toBeTruthy();
    expect(screen.getByText("ACTIVE")).toBeTruthy();
    expect(screen.getByText("1 file")).toBeTruthy();
    expect(screen.getByTestId("skill-preview").textContent).toContain("Open the file.");
  });

  test("in the desktop app, click to browse asks for the native folder chooser; its folder's own name is used", async () => {
    const shell = installFakeShell();
    try {
      const answers = [
        { err: "Folder has more than 1000 files" },
        { ok: null },
        {
          ok: {
            name: "brief",
            files: [
              { path: "brief/SKILL.md", size: 40, content: "---\nname: brief\ndescription: Short\n---\nBe brief." },
              { path: "brief/art/logo.png", size: 6, content: null },
            ],
          },
        },
      ];
      shell.on("choose_skill_folder", () => answers.shift()!);
      render(<SkillsScreen />);
      fireEvent.click(screen.getByText("Upload"));
      const zone = screen.getByTestId("skill-drop-zone");
      const input = screen.getByTestId("skill-folder-input") as HTMLInputElement;
      const picked = vi.spyOn(input, "click");
      fireEvent.click(zone);
      expect((await screen.findByTestId("skill-choose-error")).textContent).toBe("Folder has more than 1000 files");
      // Cancelled: nothing chosen, nothing shown.
      fireEvent.click(zone);
      await waitFor(() => expect(screen.queryByTestId("skill-choose-error")).toBeNull());
      await waitFor(() => expect(shell.calls.filter((c) => c.cmd === "choose_skill_folder")).toHaveLength(2));
      expect(screen.queryByTestId("skill-upload-summary")).toBeNull();
      // A click while the chooser is still open is ignored: the next one waits for it to close.
      await waitFor(() => expect(zone.getAttribute("aria-busy")).toBe("false"));
      fireEvent.click(zone);
      await screen.findByText("Name: brief");
      // The folder's own name, though only SKILL.md sits right inside it.
      expect(screen.getByText("~/skills/brief/")).toBeTruthy();
      expect(screen.getByRole("alert").textContent).toMatch(/logo\.png/);
      expect(picked).not.toHaveBeenCalled();
      fireEvent.click(screen.getByRole("button", { name: "Upload Skill" }));
      await waitFor(() => expect(useSkillsStore.getState().skills.map((skill) => [skill.name, skill.files.map((f) => f.name)])).toEqual([["brief", ["SKILL.md"]]]));
    } finally {
      shell.remove();
    }
  });

  test("every row opens its skill from a button of its own, beside its box and its delete mark", () => {
    const skill = (n: number, name: string) => ({
      id: `skill_${n}_a`,
      name,
      description: `about ${name}`,
      content: `Use ${name}.`,
      files: [],
      enabled: true,
      createdAt: "2026-01-01T00:00:00.000Z",
      updatedAt: "2026-01-01T00:00:00.000Z",
    });
    localStorage.setItem("quillory_skills_default", JSON.stringify([skill(1, "first"), skill(2, "second")]));
    render(<SkillsScreen />);
    const rows = screen.getAllByTestId("skill-row");
    const second = within(rows[1]).getByRole("button", { name: "second about second" });
    // Each control of a row stands on its own: none is inside another.
    expect(within(rows[1]).getAllByRole("button").map((b) => b.textContent || b.getAttribute("aria-label"))).toEqual(["secondabout second", "Delete skill"]);
    expect(within(second).queryByRole("checkbox")).toBeNull();
    fireEvent.click(second);
    expect(second.getAttribute("aria-current")).toBe("true");
    expect(screen.getByRole("heading", { name: "second" })).toBeTruthy();
    expect(screen.getByText("Use second.")).toBeTruthy();
  });

  test("create by hand, toggle, edit on blur, delete all", async () => {
    render(<SkillsScreen />);
    fireEvent.click(screen.getByText("Create"));
    const create = screen.getByRole("button", { name: "Create Skill" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("e.g. strategic-product-analysis"), { target: { value: "  plan  " } });
    fireEvent.click(create);
    await screen.findByText("No content. Click Edit to add instructions.");
    fireEvent.click(screen.getByLabelText("Enable plan"));
    expect(screen.getByText("INACTIVE")).toBeTruthy();
    fireEvent.click(screen.getByText("Edit"));
    const box = screen.getByLabelText("Instructions (Markdown)");
    fireEvent.change(box, { target: { value: "Do it." } });
    expect(useSkillsStore.getState().skills[0].content).toBe("");
    fireEvent.blur(box);
    expect(useSkillsStore.getState().skills[0].content).toBe("Do it.");
    fireEvent.click(screen.getByLabelText("Delete All Skills"));
    expect(screen.getByText("Delete all 1 skills? This cannot be undone.")).toBeTruthy();
    fireEvent.click(screen.getByText("Delete All"));
    expect(screen.getByText("Select a Skill")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem("quillory_skills_default")!)).toEqual([]);
  });
});
