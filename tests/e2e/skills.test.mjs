// The skills screen in the real window, as a new user meets it: an empty
// library, a skill folder chosen in the native folder chooser (its picture
// file left out as not text, a file in a folder inside it read), the skill
// listed under the folder's own name and its instructions previewed, a skill
// written by hand, and both still there after the program restarts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { KEYS, Ui, xpathText } from "./lib/ui.mjs";
import { connectFixture } from "./lib/chat-setup.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const stdioFixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const PROJECT = "Skills Fixture";

function skillFolder() {
  const root = mkdtempSync(join(tmpdir(), "quillory-skill-"));
  const folder = join(root, "pdf-helper");
  mkdirSync(folder);
  writeFileSync(
    join(folder, "SKILL.md"),
    '---\nname: "pdf-helper"\ndescription: Reads PDF files\n---\n# Steps\n\nOpen the file, then read **every** page.\n',
  );
  writeFileSync(join(folder, "notes.txt"), "keep page numbers\n");
  mkdirSync(join(folder, "references"));
  writeFileSync(join(folder, "references", "guide.md"), "Page one first.\n");
  writeFileSync(join(folder, "logo.png"), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]));
  return folder;
}

test("skills: upload a folder, write one by hand, keep both across a restart", async (t) => {
  const folder = skillFolder();
  // The session cannot reach a native dialog: the program answers its chooser with this folder.
  const p = await new Program({ env: { QUILLORY_FOLDER_CHOICE: folder } }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const names = () => p.exec(`return [...document.querySelectorAll('[data-testid="skill-row"]')].map((r) => r.querySelector('.font-medium').textContent)`);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  // Skills belong to a project: the screens open once one is connected.
  await ui.openAddServer();
  await ui.addOtherProject({ name: PROJECT, command: `node ${stdioFixture}` });
  // The project becomes a recent one once connected; the restart below reopens it from there.
  await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", { what: "the connection", timeout: 30000 });
  await ui.click(`//nav//a[span[normalize-space(.)="Skills"]]`, { xpath: true });
  await ui.find(`//header[.//*[normalize-space(.)=${xpathText(PROJECT)}]]`, { xpath: true });
  await ui.find(`//*[normalize-space(.)=${xpathText("No skills yet. Upload a skill folder or create one manually.")}]`, { xpath: true });

  await ui.clickButton("Upload");
  await ui.find('[role="dialog"][aria-label="Upload Skill"]');
  // "click to browse": the window's own file chooser picks files only, so the program opens its folder chooser.
  await ui.click('[data-testid="skill-drop-zone"]');
  await waitFor(() => p.output().includes(`[Skills] Folder chooser answered for automation: ${folder}`), { what: "the folder chooser" });
  await waitFor(async () => (await ui.text('[data-testid="skill-upload-summary"]'))?.includes("Name: pdf-helper"), {
    what: "the detected skill",
  });
  const summary = await ui.text('[data-testid="skill-upload-summary"]');
  assert.match(summary, /^pdf-helper 3 files/);
  assert.match(summary, /Files:SKILL\.mdnotes\.txtguide\.md/);
  assert.equal(await ui.text('[role="dialog"] code'), "~/skills/pdf-helper/");
  assert.match(summary, /Description: Reads PDF files/);
  assert.match(summary, /Left out \(not text files; skills hold text only\): logo\.png/);
  await ui.clickButton("Upload Skill");
  await waitFor(async () => (await names()).join() === "pdf-helper", { what: "the uploaded skill in the list" });
  const preview = await ui.text('[data-testid="skill-preview"]');
  assert.match(preview, /Open the file, then read every page\./);
  assert.equal(await p.exec(`return document.querySelector('[data-testid="skill-preview"] strong')?.textContent ?? null`), "every");

  await ui.click('button[aria-label="Create Skill Manually"]');
  await ui.type('input[placeholder="e.g. strategic-product-analysis"]', "release-notes");
  await ui.type("#skill-create-content", "Write short release notes.");
  await ui.clickButton("Create Skill");
  await waitFor(async () => (await names()).join() === "pdf-helper,release-notes", { what: "the hand-written skill" });
  await ui.click('input[aria-label="Enable release-notes"]');
  await ui.find(`//*[normalize-space(.)="1 active"]`, { xpath: true });

  assert.equal(await p.close(), 0);
  const again = await new Program({ home: p.home }).start();
  t.after(() => again.stop());
  const ui2 = new Ui(again);
  await ui2.find('[data-screen="connection"]');
  await ui2.splashGone();
  await ui2.click(`//li[@data-testid="recent-project"]//button[.//span[@data-testid="recent-project-name" and normalize-space(.)=${xpathText(PROJECT)}]]`, { xpath: true });
  await ui2.click(`//nav//a[span[normalize-space(.)="Skills"]]`, { xpath: true });
  const namesAgain = () => again.exec(`return [...document.querySelectorAll('[data-testid="skill-row"]')].map((r) => r.querySelector('.font-medium').textContent)`);
  await waitFor(async () => (await namesAgain()).join() === "pdf-helper,release-notes", { what: "the skills after a restart" });
  await ui2.find(`//*[normalize-space(.)="1 active"]`, { xpath: true });
  const stored = JSON.parse(await again.exec("return localStorage.getItem('quillory_skills_Skills_Fixture')"));
  assert.deepEqual(stored.map((skill) => [skill.name, skill.enabled, skill.files.map((f) => f.name).sort()]), [
    ["pdf-helper", true, ["SKILL.md", "guide.md", "notes.txt"]],
    ["release-notes", false, []],
  ]);
});

test("skills by keyboard alone: a second skill is shown, then renamed and its instructions edited", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const skill = (n, name, content) => ({
    id: `skill_${n}_k`, name, description: `about ${name}`, content, files: [], enabled: true,
    createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z",
  });
  const stored = async () => JSON.parse(await p.exec("return localStorage.getItem('quillory_skills_widgets')"));

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await shrinkToMinimum(p);
  await connectFixture(p);
  await p.exec("localStorage.setItem('quillory_skills_widgets', JSON.stringify(arguments[0]))", [
    [skill(1, "pdf-helper", "Read every page."), skill(2, "release-notes", "Write short notes.")],
  ]);
  await ui.openScreen("Skills");
  await ui.find(`//button[@data-testid="skill-open"][.//span[normalize-space(.)="release-notes"]]`, { xpath: true });

  // The keyboard alone from here: the second row's own button, with the program's ring, shows that skill.
  await ui.tabTo('[data-testid="skill-open"]', { contains: "release-notes" });
  await ui.expectRing(t);
  await ui.press(KEYS.enter);
  await ui.find(`//main//h2[normalize-space(.)="release-notes"]`, { xpath: true });
  assert.match(await ui.text('[data-testid="skill-preview"]'), /Write short notes\./);

  await ui.tabTo("main button", { text: "Edit" });
  await ui.press(KEYS.enter);
  await ui.tabTo("#skill-edit-name");
  await ui.press(KEYS.end);
  await ui.typeKeys("-v2");
  await waitFor(async () => (await stored())[1].name === "release-notes-v2", { what: "the new name stored" });
  // The instructions are kept when their box loses the focus: Tab on, then back with Shift+Tab to check the name.
  await ui.tabTo("#skill-edit-content");
  await ui.press(KEYS.end);
  await ui.typeKeys(" Keep them short.");
  await ui.press(KEYS.tab);
  await waitFor(async () => (await stored())[1].content === "Write short notes. Keep them short.", { what: "the instructions stored" });
  await ui.tabTo("#skill-edit-name", { back: true });
  assert.equal(await p.exec("return document.activeElement.value"), "release-notes-v2");
  assert.equal((await stored())[0].name, "pdf-helper");
  await screenshot(p, "skills-second-edited-keyboard");
});
