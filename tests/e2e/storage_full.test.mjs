// Browser storage that refuses writes, as a user meets it: the origin's
// local-storage quota is spent (WebKit keeps about 5 MB per origin). A stdio
// server added through the dialog still connects and works; the window says
// once, with the browser's cause, that changes could not be saved; closed, the
// notice stays closed. After a restart the server is not among the recent
// projects, as the notice said, and once storage takes writes again the next
// one is kept.
//
// A full disk under the data folder is another matter: the web view takes the
// write, keeps it in memory and loses it on disk without a word. The window
// says so from the disk's free space, naming the folder, and once space is
// freed what it holds is written again, so a restart still lists the server.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";
import { FILL_QUOTA, withSmallDisk } from "./lib/storage.mjs";

const stdioFixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const NOTICE = '[data-testid="storage-failure-notice"]';
const notices = (p) => p.exec(`return document.querySelectorAll('${NOTICE}').length`);

test("a write of the user's records that storage refuses is said once, and the program goes on", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();

  const refusal = await p.exec(FILL_QUOTA);
  assert.equal(refusal, "QuotaExceededError");
  assert.equal(await notices(p), 0, "nothing is said before a write of the user's is refused");

  await t.test("a server added still connects, and the refused write of its record is said", async () => {
    await ui.addServerTab({ name: "Quota One", command: `node ${stdioFixture} --quiet` });
    await waitFor(async () => (await notices(p)) === 1, { what: "the storage notice" });
    const text = await ui.text(NOTICE);
    assert.match(text, /Changes could not be saved/);
    assert.match(text, /QuotaExceededError/);
    assert.match(text, /may be missing after a restart/);
    // The tab works with what the page holds.
    await ui.openScreen("Tools");
    await ui.find('[data-screen="/tools"] [data-tool="echo"]', { timeout: 30000 });
    await shrinkToMinimum(p);
    await screenshot(p, "storage-full-notice");
  });

  await t.test("it is said once: a second refused write adds nothing, and once closed it stays closed", async () => {
    await ui.addServerTab({ name: "Quota Two", command: `node ${stdioFixture} --quiet` });
    assert.equal(await notices(p), 1);
    await ui.click(`${NOTICE} button[aria-label="Close"]`);
    await waitFor(async () => (await notices(p)) === 0, { what: "the notice to close" });
    await ui.addServerTab({ name: "Quota Three", command: `node ${stdioFixture} --quiet` });
    assert.equal(await notices(p), 0);
  });

  await t.test("after a restart the refused records are not there, and storage that takes writes again keeps the next", async () => {
    assert.equal(await p.close(), 0);
    const again = await new Program({ home: p.home, name: "again" }).start();
    t.after(() => again.stop());
    const ui2 = new Ui(again);
    await ui2.find('[data-screen="connection"]');
    await ui2.splashGone();
    assert.equal(await again.exec("return localStorage.getItem('quillory_recent_projects')"), null);
    await again.exec("for (const key of Object.keys(localStorage)) if (key.startsWith('quota-filler-')) localStorage.removeItem(key); return 1");
    await ui2.addServerTab({ name: "Quota Four", command: `node ${stdioFixture} --quiet` });
    const recent = await waitFor(() => again.exec("return localStorage.getItem('quillory_recent_projects')"), { what: "the stored recent list" });
    assert.deepEqual(JSON.parse(recent).map((r) => r.name), ["Quota Four"]);
    assert.equal(await notices(again), 0);
    assert.equal(await again.close(), 0);
  });
});

test("a full disk under the data folder is said with its folder, and what was added is kept once space is freed", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "quillory-e2e-"));
  const data = join(home, ".local/share/com.ferrowyn.lumbra");
  const recentNames = (p) =>
    p.exec(`return [...document.querySelectorAll('[data-testid="recent-project-name"]')].map((el) => el.textContent)`);
  const cannot = await withSmallDisk(data, "16m", async (disk) => {
    const p = new Program({ home });
    try {
      await p.start();
      const ui = new Ui(p);
      await ui.find('[data-screen="connection"]');
      await ui.splashGone();
      disk.fill();
      await ui.addServerTab({ name: "Disk Full One", command: `node ${stdioFixture} --quiet` });
      await waitFor(async () => (await notices(p)) === 1, { what: "the storage notice" });
      const text = await ui.text(NOTICE);
      assert.match(text, /Changes could not be saved/);
      assert.ok(text.includes(`The disk holding ${data}/webview is full: 0 B left.`), text);
      assert.match(text, /free some space while this window is open and it is saved again/);
      await shrinkToMinimum(p);
      await screenshot(p, "storage-disk-full-notice");

      // Room again: the page writes what it holds once more, and says no more.
      disk.free();
      await waitFor(async () => (await notices(p)) === 0, { what: "the notice to close once there is room", timeout: 30000 });
      assert.equal(await p.close(), 0);
    } finally {
      await p.stop();
    }

    const again = new Program({ home, name: "again" });
    try {
      await again.start();
      const ui = new Ui(again);
      await ui.find('[data-screen="connection"]');
      await waitFor(async () => (await recentNames(again)).includes("Disk Full One"), { what: "the server in Recent Projects" });
      assert.equal(await again.close(), 0);
    } finally {
      await again.stop();
    }
  });
  if (cannot) t.skip(cannot);
});
