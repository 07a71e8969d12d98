// A server whose first connection fails is mended and connected with "Retry
// Connection": from then on it is a recent project like any other, listed on
// the start screen once its tab is closed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { symlinkSync } from "node:fs";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui, xpathText } from "./lib/ui.mjs";

const NAME = "Mended Server";

test("Retry Connection files the project in Recent Projects", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  // The server's script is not there yet: the first connection fails.
  const script = join(p.home, "server.mjs");
  const recentNames = () =>
    p.exec(`return [...document.querySelectorAll('[data-testid="recent-project-name"]')].map((el) => el.textContent)`);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  assert.deepEqual(await recentNames(), []);
  await ui.openAddServer();
  await ui.addOtherProject({ name: NAME, command: `node ${script} --quiet` });
  await ui.find('//*[@data-testid="canvas-body" and @data-state="failed"]', { xpath: true, timeout: 40000 });
  assert.equal(await p.exec("return localStorage.getItem('quillory_recent_projects')"), null);

  // Mended, then retried from the home screen's "Connection Failed".
  symlinkSync(join(repo, "tests/fixtures/mcp/stdio-server.mjs"), script);
  await ui.clickButton("Retry Connection");
  await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
    what: "the retried connection",
    timeout: 40000,
  });
  const stored = JSON.parse(await p.exec("return localStorage.getItem('quillory_recent_projects')"));
  assert.deepEqual(
    stored.map((r) => [r.name, r.path, r.command, r.args]),
    [[NAME, `stdio://${NAME}`, "node", [script, "--quiet"]]],
  );

  // Closing its tab brings the start screen back, with the project in its list.
  await ui.click('[data-testid="switcher-trigger"]');
  const row = `//div[@role="dialog"]//li[.//span[@data-testid="switcher-row-name" and normalize-space(.)=${xpathText(NAME)}]]`;
  await ui.click(`${row}//button[@aria-label="Disconnect and remove project"]`, { xpath: true });
  await ui.find('[data-screen="connection"]');
  await waitFor(async () => (await recentNames()).includes(NAME), { what: "the project in Recent Projects" });
  assert.deepEqual(await recentNames(), [NAME]);
});
