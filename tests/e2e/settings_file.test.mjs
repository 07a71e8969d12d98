// The settings file as a user's machine leaves it: a corrupt file is named on
// the Settings screen with its cause, the switch shows "unknown" rather than
// a guess, and turning it keeps the corrupt file beside the new one; a save
// that cannot be written is shown, and nothing is reloaded.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";
import { layoutOf, minimumSize, screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const stdioFixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const CORRUPT = '{\n  "csp": "stri';

/** A program whose data folder holds `make`'s settings file, at the window's smallest size, on Settings. */
async function onSettings(t, make) {
  const home = mkdtempSync(join(tmpdir(), "quillory-e2e-"));
  const folder = join(home, ".local/share/com.ferrowyn.lumbra");
  mkdirSync(folder, { recursive: true });
  const file = join(folder, "lumbra-settings.json");
  make(file);
  const p = await new Program({ home }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await shrinkToMinimum(p);
  await ui.openAddServer();
  await ui.addOtherProject({ name: "Stdio Fixture", command: `node ${stdioFixture} --quiet` });
  await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
    what: "the stdio connection",
    timeout: 30000,
  });
  await p.exec("window.next.router.push('/settings/')");
  await ui.find('[data-screen="/settings"]');
  await ui.find('button[role="switch"][data-state="unknown"]');
  await p.exec("document.querySelector('button[role=\"switch\"]').scrollIntoView({block: 'center'})");
  return { p, ui, file };
}

test("a corrupt settings file is named on screen, the switch is unknown, and turning it keeps the file as .bad", async (t) => {
  // What a save killed half way left beside it goes at start.
  const leftover = (f) => join(dirname(f), ".lumbra-settings.json.0a1b2c3d.tmp");
  const { p, ui, file } = await onSettings(t, (f) => {
    writeFileSync(f, CORRUPT);
    writeFileSync(leftover(f), '{\n  "cs');
  });
  await waitFor(() => !existsSync(leftover(file)), { what: "the killed save's leftover to be removed" });

  const error = await ui.text('[data-testid="csp-read-error"] [role="alert"]');
  assert.match(error, new RegExp(`^Cannot read the settings file ${file.replace(/[.]/g, "\\.")}: it is not valid JSON: `));
  assert.equal(await ui.text('[data-testid="csp-unknown"]'), "unknown");
  assert.equal(await p.exec("return document.querySelectorAll('[data-testid=\"csp-read-error\"]').length"), 1, "named once");
  assert.match(await ui.text('[data-testid="csp-read-error"]'), /an unreadable file in its place is kept beside it, its name ending in \.bad\./);
  // At the smallest window the whole path wraps inside the page, never past its edge.
  const layout = await layoutOf(p, '[data-testid="csp-read-error"] [role="alert"]');
  assert.ok(layout.right <= layout.viewport && !layout.overflows, JSON.stringify(layout));
  assert.equal(layout.viewport, minimumSize().width);
  await screenshot(p, "settings-bad-file");

  await ui.click('button[role="switch"]');
  await waitFor(() => p.exec("return location.href === 'app://localhost/settings/?csp=strict' && document.readyState === 'complete'"), {
    what: "the strict document",
  });
  assert.equal(readFileSync(`${file}.bad`, "utf8"), CORRUPT, "the corrupt file is kept as it was");
  assert.equal(statSync(`${file}.bad`).nlink, 1, "kept as a copy of its own");
  assert.equal(readFileSync(file, "utf8"), '{\n  "csp": "strict"\n}');
  assert.equal((await p.invoke("get_csp_mode")).ok, "strict");
});

test("a save that cannot be written is shown, and the switch keeps what is on disk", async (t) => {
  // A folder in the way: root can write anywhere, but no file replaces a folder.
  const { p, ui, file } = await onSettings(t, (f) => mkdirSync(join(f, "inside"), { recursive: true }));
  assert.equal(
    await ui.text('[data-testid="csp-read-error"] [role="alert"]'),
    `Cannot read the settings file ${file}: Is a directory (os error 21)`,
  );
  const before = await p.exec("return location.href");

  await ui.click('button[role="switch"]');
  const saved = await waitFor(() => ui.text('[data-testid="csp-save-error"]'), { what: "the save's error" });
  assert.equal(saved, `Cannot save the settings file ${file}: Is a directory (os error 21)`);
  assert.equal(await p.exec("return location.href"), before, "nothing was reloaded");
  await ui.find('button[role="switch"][data-state="unknown"]');
  assert.ok(existsSync(join(file, "inside")) && !existsSync(`${file}.bad`), "the folder is left as it was");
  await screenshot(p, "settings-failed-save");
});
