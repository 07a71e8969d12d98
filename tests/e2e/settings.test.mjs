// The settings screen as a new user meets it in the window: the theme, a
// ping of the connected server, the strict-policy switch (also across
// reloads after screen changes and after the program starts again) and
// clearing all data.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { isRunning, Program, repo, waitFor } from "./lib/program.mjs";
import { descendantsWith } from "./lib/processes.mjs";
import { Ui } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const stdioFixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const NAME = "Stdio Fixture";
const { STRICT_POLICY } = await import(pathToFileURL(join(repo, "web/theme/strict-policy.mjs")).href);

/** A local server of images; `asked` counts the requests that reached it. */
async function imageServer(t) {
  const server = createServer((req, res) => {
    server.asked += 1;
    res.writeHead(404, { connection: "close" }).end();
  });
  server.asked = 0;
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => {
    server.closeAllConnections();
    server.close();
  });
  return { server, url: `http://127.0.0.1:${server.address().port}/pixel.png` };
}

/** Loads an image in the page: "blocked" with the refusing directive when the document's policy stops it, else "asked". */
function loadImage(p, url) {
  return p.execAsync(
    `const [url, done] = arguments;
     const img = new Image();
     document.addEventListener("securitypolicyviolation", (e) => { if (e.blockedURI.startsWith(url.slice(0, 20))) done("blocked " + e.effectiveDirective); });
     img.onload = img.onerror = () => setTimeout(() => done("asked"), 200);
     img.src = url + "?" + Math.random();`,
    [url],
  );
}

test("settings: theme, ping, strict policy and clear all", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  // Clicked in the middle of the view: the sticky header covers the top edge.
  const clickSwitch = async (prog = p, u = ui) => {
    await waitFor(() => prog.exec("const s = document.querySelector('button[role=\"switch\"]'); if (!s) return false; s.scrollIntoView({block: 'center'}); return true;"), { what: "the switch" });
    await u.click('button[role="switch"]');
  };
  const connected = () =>
    waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
      what: "the stdio connection",
      timeout: 30000,
    });
  const openSettings = async () => {
    await p.exec("window.next.router.push('/settings/')");
    await ui.find('[data-screen="/settings"]');
  };

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAddServer();
  await ui.addOtherProject({ name: NAME, command: `node ${stdioFixture} --quiet` });
  await connected();

  await t.test("the theme buttons switch the page's theme", async () => {
    await openSettings();
    assert.equal(await p.exec("return document.documentElement.classList.contains('dark')"), true);
    await ui.clickButton("Light");
    await waitFor(() => p.exec("return !document.documentElement.classList.contains('dark')"), { what: "light theme" });
    assert.equal(await p.exec("return localStorage.getItem('theme')"), "light");
    await ui.clickButton("Dark");
    await waitFor(() => p.exec("return document.documentElement.classList.contains('dark')"), { what: "dark theme" });
  });

  await t.test("runtime facts come from the native side", async () => {
    assert.equal(await ui.text('[data-fact="MCP Transport"]'), "STDIO");
    assert.equal(await ui.text('[data-fact="Platform"]'), "Linux");
    const port = await p.invoke("get_lumbra_port");
    await waitFor(async () => (await ui.text('[data-fact="Lumbra Port"]')) === String(port.ok), { what: "the port" });
  });

  await t.test("the version shown is the one the program is built with", async () => {
    const { version } = JSON.parse(readFileSync(join(repo, "config/app.json"), "utf8"));
    const shown = await waitFor(() => ui.text('[data-testid="app-version"]'), { what: "the version badge" });
    assert.equal(shown, `v${version}`);
    assert.equal((await p.invoke("get_app_version")).ok, version);
    await shrinkToMinimum(p);
    await screenshot(p, "settings");
  });

  await t.test("a ping of the connected server shows its latency", async () => {
    await ui.click('button[aria-label="Ping"]');
    const shown = await waitFor(() => ui.text('[data-testid="ping-result"]'), { what: "the ping result" });
    assert.match(shown, /^\d+msLast ping latency$/);
  });

  const images = await imageServer(t);
  // A whole-document load: the mark set on the old document is gone from the new one.
  const reloadDocument = async (prog, load = "location.reload()") => {
    await prog.exec("window.__oldDocument = true");
    await prog.exec(load);
    await waitFor(() => prog.exec("return !window.__oldDocument && document.readyState === 'complete'"), { what: "the new document" });
  };
  const policyMeta = (prog) => prog.exec("return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')?.content ?? null");
  // A new document has no tabs: reconnect from the recent projects.
  const reconnect = async () => {
    await ui.find('[data-screen="connection"]');
    await ui.click(`//li[@data-testid="recent-project"]//button[.//span[@data-testid="recent-project-name" and normalize-space(.)="${NAME}"]]`, {
      xpath: true,
    });
    await connected();
  };

  await t.test("the strict switch ends the tab's server and reloads the document with csp=strict; the next visit shows it on", async () => {
    // Without the policy the page may load an image from a local server.
    assert.equal(await loadImage(p, images.url), "asked");
    assert.equal(images.server.asked, 1);
    assert.equal(await p.exec("return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')"), null);
    const [before] = descendantsWith(p.driver.pid, stdioFixture);
    assert.ok(before > 0 && isRunning(before), "the tab's server process");
    await clickSwitch();
    await waitFor(() => p.exec("return location.href === 'app://localhost/settings/?csp=strict' && document.readyState === 'complete'"), {
      what: "the strict document",
    });
    assert.deepEqual((await p.invoke("get_csp_mode")).ok, "strict");
    await waitFor(() => !isRunning(before), { what: "the old document's server to end", timeout: 20000 });
    await reconnect();
    await openSettings();
    await ui.find('button[role="switch"][aria-checked="true"]');
    assert.match(await loadImage(p, images.url), /^blocked img-src/);
  });

  await t.test("strict on, a screen opened from the sidebar and then reloaded keeps the policy", async () => {
    await ui.openScreen("Tools");
    await waitFor(() => p.exec("return location.pathname === '/tools/'"), { what: "the tools screen" });
    const [old] = descendantsWith(p.driver.pid, stdioFixture);
    await reloadDocument(p);
    assert.equal(await p.exec("return location.href"), "app://localhost/tools/?csp=strict");
    assert.equal(await policyMeta(p), STRICT_POLICY);
    assert.match(await loadImage(p, images.url), /^blocked img-src/);
    // A reload does not end the old document's server; the steps below count only the new one's.
    process.kill(old);
    await waitFor(() => !isRunning(old), { what: "the old document's server to end" });
    await reconnect();
    await openSettings();
  });

  await t.test("clear all data asks in the program's dialog, ends the tab's server, empties both storages and starts fresh", async () => {
    assert.ok(await p.exec("return localStorage.length > 0 && sessionStorage.length > 0"));
    const [server] = descendantsWith(p.driver.pid, stdioFixture);
    assert.ok(server > 0 && isRunning(server), "the tab's server process");
    const dialog = '//div[@role="alertdialog" and @aria-label="Clear All Data"]';
    // Cancel keeps everything.
    await ui.clickButton("Clear All Data");
    await ui.find(dialog, { xpath: true });
    await ui.clickButton("Cancel", dialog);
    await waitFor(() => p.exec("return document.querySelector('[role=\"alertdialog\"]') === null"), { what: "the dialog to close" });
    assert.ok(isRunning(server) && (await p.exec("return localStorage.length > 0")));

    await ui.clickButton("Clear All Data");
    await ui.find(dialog, { xpath: true });
    assert.match(
      await ui.text('[role="alertdialog"]'),
      /Clear all local storage data\? This will reset all settings, recent projects, and authentication tokens\./,
    );
    await ui.clickButton("Clear All Data", dialog);
    await ui.find('[data-testid="splash"]');
    assert.deepEqual(p.dismissedPrompts, [], "a browser dialog was shown");
    await waitFor(() => !isRunning(server), { what: "the removed tab's server to end", timeout: 20000 });
    const fresh = await p.exec(
      "return {theme: document.documentElement.classList.contains('dark'), recent: localStorage.getItem('quillory_recent_projects'), token: localStorage.getItem('vantrel_jwt_token')}",
    );
    assert.deepEqual(fresh, { theme: true, recent: null, token: null });
    // Reloaded from /settings/ as the router left it, the fresh document is still under the policy.
    assert.equal(await p.exec("return location.search"), "?csp=strict");
    assert.equal(await policyMeta(p), STRICT_POLICY);
    assert.match(await loadImage(p, images.url), /^blocked img-src/);
  });

  let again;
  await t.test("strict stored, the program started again opens its start document under the policy and shows the switch on", async () => {
    assert.equal((await p.invoke("get_csp_mode")).ok, "strict", "clearing the page's data leaves the settings file");
    assert.equal(await p.close(), 0);
    again = await new Program({ home: p.home, name: "again" }).start();
    t.after(() => again.stop());
    assert.equal(await again.exec("return location.href"), "app://localhost/?csp=strict");
    assert.equal(
      await again.exec("return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')?.content ?? null"),
      STRICT_POLICY,
    );
    const asked = images.server.asked;
    assert.match(await loadImage(again, images.url), /^blocked img-src/);
    assert.equal(images.server.asked, asked, "the refused image was never asked for");
    const ui2 = new Ui(again);
    await ui2.find('[data-screen="connection"]');
    await ui2.splashGone();
    await ui2.openAddServer();
    await ui2.addOtherProject({ name: NAME, command: `node ${stdioFixture} --quiet` });
    await again.exec("window.next.router.push('/settings/')");
    await ui2.find('[data-screen="/settings"]');
    await ui2.find('button[role="switch"][aria-checked="true"]');
  });

  await t.test("strict turned off, reloads and an old address that asks for the policy open without it", async () => {
    await clickSwitch(again, new Ui(again));
    await waitFor(() => again.exec("return location.href === 'app://localhost/settings/' && document.readyState === 'complete'"), {
      what: "the permissive document",
    });
    assert.equal((await again.invoke("get_csp_mode")).ok, "permissive");
    assert.equal(await policyMeta(again), null);
    await reloadDocument(again);
    assert.equal(await policyMeta(again), null);
    // As a history entry from the strict time would.
    await reloadDocument(again, "location.assign('/tools/?csp=strict#top')");
    assert.equal(await again.exec("return location.href"), "app://localhost/tools/#top");
    assert.equal(await policyMeta(again), null);
    assert.equal(await loadImage(again, images.url), "asked");
  });
});
