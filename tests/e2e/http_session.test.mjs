// A streamable HTTP server that ends a tool call's answer stream early, as a
// new user meets it: added through the dialog, its tool run from the tools
// screen (the answer arrives on the resumed stream), then disconnected from
// the switcher, which ends the server's session. Then a server on the older
// SSE transport whose stream closes: its tab turns disconnected by itself.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui } from "./lib/ui.mjs";

const fixture = join(repo, "tests/fixtures/mcp/http-raw-server.mjs");
const NAME = "Resume Fixture";
const SSE_NAME = "Legacy SSE Fixture";

test("a tool call over a resumed stream, the session ended at disconnect, a closed SSE stream seen at once", async (t) => {
  const server = await startHttpFixture(fixture);
  t.after(() => server.stop());
  const requests = async () => (await fetch(`http://127.0.0.1:${server.port}/__requests`)).json();
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  await t.test("the server is added and connects", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await ui.openAddServer();
    await ui.addOtherProject({ name: NAME, url: `http://127.0.0.1:${server.port}/resume` });
    await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
      what: "the connection",
      timeout: 30000,
    });
    assert.equal(await ui.text('[data-testid="connection-transport"]'), "HTTP");
    const initialized = (await requests()).filter((r) => r.body.includes('"notifications/initialized"'));
    assert.ok(initialized.length >= 1, "the handshake's notification was sent");
    assert.ok(initialized.every((r) => r.rawHeaders.includes("s-resume")), "with the session header");
  });

  await t.test("the tool's answer comes on the resumed stream", async () => {
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    await ui.click('[data-screen="/tools"] [data-tool="echo"]');
    await ui.type("#arg-text", "hello");
    await ui.clickButton("Execute Tool");
    await waitFor(() => p.exec(`return document.body.textContent.includes("Status: Success")`), { what: "the result" });
    const shown = await ui.text('[data-testid="result-json"]');
    assert.match(shown, /resumed: hello/);
    const resumed = (await requests()).filter((r) => r.method === "GET" && r.url === "/resume");
    assert.equal(resumed.length, 1);
    const headers = Object.fromEntries(
      resumed[0].rawHeaders.flatMap((v, i, all) => (i % 2 ? [] : [[v.toLowerCase(), all[i + 1]]])),
    );
    assert.match(headers["last-event-id"], /^ev-\d+$/);
    assert.equal(headers["mcp-session-id"], "s-resume");
  });

  await t.test("disconnecting from the switcher ends the session", async () => {
    await ui.click('[data-testid="switcher-trigger"]');
    await ui.click('//div[@role="dialog"]//button[@role="switch" and @aria-label="Disconnect"]', { xpath: true });
    const deleted = await waitFor(async () => {
      const found = (await requests()).filter((r) => r.method === "DELETE");
      return found.length > 0 && found;
    }, { what: "the DELETE" });
    assert.equal(deleted.length, 1);
    assert.equal(deleted[0].url, "/resume");
    assert.ok(deleted[0].rawHeaders.includes("s-resume"), JSON.stringify(deleted[0].rawHeaders));
  });

  await t.test("a legacy SSE stream that closes turns its tab disconnected without a click", async () => {
    const status = () => ui.text('[data-testid="connection-status"]');
    await ui.click('//div[@role="dialog" and @aria-label="Select Project"]//button[@aria-label="Close"]', { xpath: true });
    await ui.clickButton("Add / Manage Projects");
    await ui.clickButton("Add New Project");
    await ui.addOtherProject({ name: SSE_NAME, url: `http://127.0.0.1:${server.port}/legacy/relative` });
    await waitFor(async () => (await ui.text('[data-testid="switcher-label"]')) === SSE_NAME, { what: "the SSE tab" });
    await waitFor(async () => (await status()) === "Connected", { what: "the SSE connection", timeout: 30000 });
    assert.equal(await ui.text('[data-testid="connection-transport"]'), "SSE");

    await fetch(`http://127.0.0.1:${server.port}/__end-legacy-streams`, { method: "POST" });
    const started = Date.now();
    await waitFor(async () => (await status()) === "Disconnected", { what: "the tab to turn disconnected", timeout: 10000 });
    t.diagnostic(`disconnected after ${Date.now() - started} ms`);
    await ui.click('[data-testid="switcher-trigger"]');
    const errors = await waitFor(async () => {
      const texts = await p.exec(`return [...document.querySelectorAll('[data-testid="switcher-row-error"]')].map((el) => el.textContent)`);
      return texts.length > 0 && texts;
    }, { what: "the cause on the tab" });
    assert.ok(errors.some((text) => text.includes("SSE channel closed")), JSON.stringify(errors));
    assert.ok(await p.exec(`return document.querySelectorAll('button[aria-label="Retry connection"]').length >= 1`));
  });
});
