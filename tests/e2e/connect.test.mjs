// A new user's first session: the program starts on the connection screen, a
// stdio server and an HTTP server are added through the dialog (one from the
// start screen, one from the sidebar's switcher), both connect, the user
// switches between them and opens the tools; after a restart with the same
// home folder both are listed under the recent projects and reconnect from
// there with their credentials: the HTTP server refuses a request without its
// bearer token, the stdio server exits without its API_KEY.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui } from "./lib/ui.mjs";

const stdioFixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const httpFixture = join(repo, "tests/fixtures/mcp/http-server.mjs");

const STDIO = "Stdio Fixture";
const HTTP = "Http Fixture";
const TOKEN = "e2e-t0ken";
const API_KEY = "e2e-k3y";

test("connecting servers as a new user, and finding them again after a restart", async (t) => {
  const http = await startHttpFixture(httpFixture, ["--require-authorization", `Bearer ${TOKEN}`]);
  t.after(() => http.stop());
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  const label = () => ui.text('[data-testid="switcher-label"]');
  const status = () => ui.text('[data-testid="connection-status"]');

  await t.test("with no tab the program shows the connection screen", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    assert.equal(await p.exec("return document.querySelector('[data-testid=\"sidebar\"]')"), null);
    assert.match(await ui.text('[data-screen="connection"]'), /No projects yet/);
  });

  await t.test("a stdio server added from the start screen opens its tab and connects", async () => {
    await ui.openAddServer();
    await ui.addOtherProject({
      name: STDIO,
      command: `node ${stdioFixture} --quiet --require-env API_KEY=${API_KEY}`,
      env: { API_KEY },
    });
    await waitFor(async () => (await label()) === STDIO, { what: "the stdio tab" });
    await waitFor(async () => (await status()) === "Connected", { what: "the stdio connection", timeout: 30000 });
  });

  await t.test("an HTTP server added from the switcher becomes the active tab and connects", async () => {
    await ui.clickButton("Add / Manage Projects");
    await ui.clickButton("Add New Project");
    await ui.addOtherProject({ name: HTTP, url: `http://127.0.0.1:${http.port}/mcp`, token: TOKEN });
    await waitFor(async () => (await label()) === HTTP, { what: "the HTTP tab" });
    await waitFor(async () => (await status()) === "Connected", { what: "the HTTP connection", timeout: 30000 });
  });

  await t.test("the window lists both connected; choosing the stdio row switches to it", async () => {
    await ui.click('[data-testid="switcher-trigger"]');
    const rows = await waitFor(async () => {
      const r = await p.exec(`return [...document.querySelectorAll('[data-testid="switcher-row"]')].map((row) => ({
        name: row.querySelector('[data-testid="switcher-row-name"]').textContent,
        status: row.querySelector('[data-testid="switcher-row-status"]')?.textContent ?? null,
        active: row.dataset.active }))`);
      return r.length === 2 && r;
    });
    assert.deepEqual(rows, [
      { name: STDIO, status: "Connected", active: "false" },
      { name: HTTP, status: "Connected", active: "true" },
    ]);
    await ui.click(`//div[@role="dialog"]//span[@data-testid="switcher-row-name" and normalize-space(.)="${STDIO}"]`, { xpath: true });
    await waitFor(async () => (await label()) === STDIO, { what: "the switch" });
    assert.equal(await p.exec("return window.__quilloryApi.projectPath"), `stdio://${STDIO}`);
  });

  await t.test("the tools screen lists the active server's tools, and follows a switch", async () => {
    const listed = () =>
      p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.dataset.tool)`);
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    const stdioTools = await waitFor(async () => {
      const names = await listed();
      return names.includes("get_env") && names;
    }, { what: "the stdio server's tools" });
    assert.ok(stdioTools.includes("echo"), stdioTools.join(","));

    await ui.click('[data-testid="switcher-trigger"]');
    await ui.click(`//div[@role="dialog"]//span[@data-testid="switcher-row-name" and normalize-space(.)="${HTTP}"]`, { xpath: true });
    await waitFor(async () => (await label()) === HTTP, { what: "the switch back" });
    const httpTools = await waitFor(async () => {
      const names = await listed();
      return names.length > 0 && !names.includes("get_env") && names;
    }, { what: "the HTTP server's tools" });
    assert.deepEqual([...httpTools].sort(), ["add", "echo"]);
    assert.equal(await p.exec("return window.__quilloryApi.projectPath"), `http://${HTTP}`);
  });

  await t.test("quitting closes the program cleanly", async () => {
    assert.equal(await p.close(), 0);
  });

  await t.test("after a restart with the same home both are recent projects and reconnect with their credentials", async () => {
    const again = await new Program({ home: p.home }).start();
    t.after(() => again.stop());
    const ui2 = new Ui(again);
    await ui2.find('[data-screen="connection"]');
    const names = await waitFor(async () => {
      const found = await again.exec(
        `return [...document.querySelectorAll('[data-testid="recent-project-name"]')].map((el) => el.textContent)`,
      );
      return found.length === 2 && found;
    });
    assert.deepEqual(names, [HTTP, STDIO]);
    const stored = JSON.parse(await again.exec("return localStorage.getItem('quillory_recent_projects')"));
    assert.deepEqual(
      stored.map((r) => [r.path, r.connectionType]),
      [
        [`http://${HTTP}`, "http"],
        [`stdio://${STDIO}`, "stdio"],
      ],
    );
    assert.equal(stored[0].url, `http://127.0.0.1:${http.port}/mcp`);
    assert.deepEqual(stored[0].headers, { Authorization: `Bearer ${TOKEN}` });
    assert.deepEqual(stored[1].args, [stdioFixture, "--quiet", "--require-env", `API_KEY=${API_KEY}`]);
    assert.deepEqual(stored[1].env, { API_KEY });

    const label2 = () => ui2.text('[data-testid="switcher-label"]');
    const status2 = () => ui2.text('[data-testid="connection-status"]');
    await ui2.splashGone();
    await ui2.click(`//li[@data-testid="recent-project"]//button[.//span[@data-testid="recent-project-name" and normalize-space(.)="${HTTP}"]]`, {
      xpath: true,
    });
    await waitFor(async () => (await label2()) === HTTP, { what: "the recent HTTP tab" });
    await waitFor(async () => (await status2()) === "Connected", { what: "the HTTP reconnection", timeout: 30000 });
    await ui2.clickButton("Add / Manage Projects");
    await ui2.clickButton("Add New Project");
    await ui2.click(`//li[@data-testid="dialog-recent-row"]/button[span[normalize-space(.)="${STDIO}"]]`, { xpath: true });
    await waitFor(async () => (await label2()) === STDIO, { what: "the recent stdio tab" });
    await waitFor(async () => (await status2()) === "Connected", { what: "the stdio reconnection", timeout: 30000 });
  });
});
