// A new user signs in to an OAuth-protected MCP server: the server refuses the
// first connection, the Authentication screen discovers its authorization
// server, registers a client and starts the sign-in; the "browser" (a fake
// xdg-open on PATH) follows /authorize and launches the program a second time
// with the callback link; the token arrives, and the next connection lists
// the server's tools with it. No code or token reaches the program's output.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui } from "./lib/ui.mjs";

const authFixture = join(repo, "tests/fixtures/oauth/auth-server.mjs");
const protectedFixture = join(repo, "tests/fixtures/oauth/protected-mcp.mjs");
const NAME = "Guarded Server";

/** A stand-in browser: follows the address once and opens the redirect target with the program. */
function fakeBrowser() {
  const bin = mkdtempSync(join(tmpdir(), "quillory-oauth-bin-"));
  const record = join(bin, "opened.jsonl");
  writeFileSync(
    join(bin, "xdg-open"),
    `#!${process.execPath}
const { appendFileSync } = require("node:fs");
const { spawnSync } = require("node:child_process");
(async () => {
  const url = process.argv[2];
  const response = await fetch(url, { redirect: "manual" });
  const location = response.headers.get("location");
  const entry = { url, status: response.status, location };
  if (location) {
    const second = spawnSync(process.env.QUILLORY_BIN, [location], { encoding: "utf8", timeout: 20000 });
    entry.code = second.status;
    entry.output = (second.stdout || "") + (second.stderr || "");
  }
  appendFileSync(${JSON.stringify(record)}, JSON.stringify(entry) + "\\n");
})();
`,
  );
  chmodSync(join(bin, "xdg-open"), 0o755);
  const opened = () =>
    existsSync(record)
      ? readFileSync(record, "utf8")
          .split("\n")
          .filter(Boolean)
          .map((line) => JSON.parse(line))
      : [];
  return { bin, opened };
}

async function alertText(p) {
  const r = await p.raw("GET", `/session/${p.session}/alert/text`);
  return typeof r.value === "string" ? r.value : null;
}

test("signing in to an OAuth-protected server from the Authentication screen", async (t) => {
  const auth = await startHttpFixture(authFixture);
  t.after(() => auth.stop());
  const authUrl = `http://127.0.0.1:${auth.port}`;
  const mcp = await startHttpFixture(protectedFixture, ["--auth", authUrl]);
  t.after(() => mcp.stop());
  const mcpUrl = `http://127.0.0.1:${mcp.port}/mcp`;
  const browser = fakeBrowser();
  t.after(() => rmSync(browser.bin, { recursive: true, force: true }));
  const p = await new Program({ env: { PATH: `${browser.bin}:${process.env.PATH}` } }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const card = '//div[@data-testid="project-auth-card"]';
  const status = () => ui.text('[data-testid="oauth-status"]');

  await t.test("the server refuses a connection without a token", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await ui.openAddServer();
    await ui.addOtherProject({ name: NAME, url: mcpUrl });
    const error = await waitFor(() => p.exec("return window.__quilloryProjects.getState().tabs[0]?.connectionError"), {
      what: "the failed connection",
      timeout: 30000,
    });
    assert.ok(error, "the connection was refused");
  });

  await t.test("discovery and dynamic registration on the Authentication screen", async () => {
    await ui.click('//nav//a[span[normalize-space(.)="Authentication"]]', { xpath: true });
    await ui.click(`${card}/button`, { xpath: true });
    await ui.type('input[aria-label="Discovery URL"]', mcpUrl);
    await ui.clickButton("Discover", card);
    await waitFor(async () => (await status()) === "✓ Discovery successful!", { what: "discovery", timeout: 30000 });
    await ui.clickButton("Register Client", card);
    await waitFor(async () => (await status()) === "✓ Client registered!", { what: "registration" });
    await ui.find(`${card}//p[normalize-space(.)="Configuration Complete"]`, { xpath: true });
  });

  await t.test("authorizing finishes through the second launch, and the token is saved", async () => {
    await ui.clickButton("Authorize Session", card);
    const message = await waitFor(() => alertText(p), { what: "the sign-in alert", timeout: 40000 });
    assert.equal(message, `Authorization successful! Token saved to ${NAME}.`);
    await p.cmd("POST", "/alert/accept", {});

    const [opened] = await waitFor(() => browser.opened().length > 0 && browser.opened(), { what: "the browser's record" });
    const authorize = new URL(opened.url);
    assert.equal(authorize.origin + authorize.pathname, `${authUrl}/authorize`);
    assert.equal(authorize.searchParams.get("redirect_uri"), "quillory://oauth/callback");
    assert.equal(authorize.searchParams.get("audience"), mcpUrl);
    assert.equal(opened.status, 302);
    assert.equal(opened.code, 0, opened.output);
    const code = new URL(opened.location).searchParams.get("code");

    await waitFor(async () => (await ui.text('[data-testid="project-auth-card"]'))?.includes("OAUTH"), {
      what: "the OAUTH badge",
    });
    const token = await p.exec("return window.__quilloryProjects.getState().tabs[0].auth.jwtToken");
    assert.match(token, /^at-/);
    const log = await (await fetch(`${authUrl}/__log`)).json();
    assert.deepEqual(
      log.map((entry) => entry.outcome),
      ["registered", "redirected", "issued"],
    );
    const out = p.output() + opened.output;
    assert.ok(!out.includes(code), "the authorization code reached the output");
    assert.ok(!out.includes(token), "the access token reached the output");
  });

  await t.test("the next connection carries the token and lists the server's tools", async () => {
    await ui.click('[data-testid="switcher-trigger"]');
    await ui.click('[aria-label="Retry connection"]');
    await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
      what: "the signed-in connection",
      timeout: 30000,
    });
    const search = await ui.find('[role="dialog"][aria-label="Select Project"] input');
    await p.cmd("POST", `/element/${search}/value`, { text: "\uE00C" });
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    await waitFor(() => p.exec(`return !!document.querySelector('[data-screen="/tools"] [data-tool="whoami"]')`), {
      what: "the whoami tool",
    });
    const token = await p.exec("return window.__quilloryProjects.getState().tabs[0].auth.jwtToken");
    assert.ok(!p.output().includes(token), "the access token reached the output");
  });
});
