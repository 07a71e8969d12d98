// Signing in through the window to MCP servers whose authorization set-ups we
// did not write: the official TypeScript SDK's own (its bearer-auth
// middleware in front of a server at "/mcp", its authorization-server router
// over its demo provider, dynamic registration, a strict resource check), and
// `oidc-provider` from npm as an issuer with a path that publishes only its
// OpenID configuration, with a confidential client typed in by hand. Each
// ends with the server's tools listed with the token, and no retry click; on
// the SDK's, a tool call refused for want of a scope signs in once more.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui } from "./lib/ui.mjs";
import { fakeBrowser } from "./lib/fake-browser.mjs";
import { addRefusedServer, openCardFromRefusal, signInOnCard, tabOf, toolsListedWithToken } from "./lib/oauth-steps.mjs";

async function setUp(t, fixture, args = []) {
  const server = await startHttpFixture(join(repo, "tests/fixtures/oauth", fixture), args);
  t.after(() => server.stop());
  const browser = fakeBrowser();
  t.after(() => rmSync(browser.bin, { recursive: true, force: true }));
  const p = await new Program({ env: { PATH: `${browser.bin}:${process.env.PATH}` } }).start();
  t.after(() => p.stop());
  return { url: `http://127.0.0.1:${server.port}/mcp`, browser, p, ui: new Ui(p) };
}

test("the SDK's own OAuth set-up: challenge-named metadata at /mcp, dynamic registration, resource indicator", async (t) => {
  const { url, browser, p, ui } = await setUp(t, "sdk-protected.mjs", ["--step-up"]);
  const name = "SDK Server";
  const error = await addRefusedServer(p, ui, { name, url });
  assert.match(error, /Sign-in challenge \(HTTP 401\): Bearer .*resource_metadata="[^"]+\/\.well-known\/oauth-protected-resource\/mcp"/);
  await openCardFromRefusal(p, ui, name);
  await signInOnCard(p, ui, { name, url });

  const [opened] = browser.opened();
  const authorize = new URL(opened.url);
  assert.equal(authorize.searchParams.get("resource"), url);
  assert.equal(authorize.searchParams.get("scope"), "mcp:tools");
  assert.equal(opened.code, 0, opened.output);
  await toolsListedWithToken(p, ui, name, "whoami");
  const token = (await tabOf(p, name)).auth.jwtToken;
  assert.ok(!p.output().includes(token) && !p.output().includes(authorize.searchParams.get("state")));

  // Calling the tool from its screen takes one more scope: the SDK answers 403
  // insufficient_scope, the window signs in once more with it, connects again
  // (which builds the screen afresh) and the retried call's answer shows in
  // the tool's result panel.
  const viewKey = () => p.exec("return Number(document.querySelector('main[data-view-key]').dataset.viewKey)");
  await ui.click('[data-screen="/tools"] [data-tool="whoami"]');
  const before = await viewKey();
  await ui.clickButton("Execute Tool");
  const shown = await waitFor(
    () =>
      p.exec(`const panel = document.querySelector('[data-testid="result-panel"]');
        return panel && { tool: document.querySelector('[data-testid="selected-tool"]')?.textContent, text: panel.textContent }`),
    { what: "the retried call's answer in the result panel", timeout: 90000 },
  );
  assert.ok((await viewKey()) > before, "the new connection did not build the screen afresh");
  assert.equal(shown.tool, "whoami");
  assert.match(shown.text, /Status: Success/);
  assert.match(shown.text, /signed in as /);
  const second = browser.opened()[1];
  assert.ok(second, "no second sign-in");
  assert.equal(new URL(second.url).searchParams.get("scope"), "mcp:tools mcp:admin");
  assert.equal(browser.opened().length, 2);
  assert.notEqual((await tabOf(p, name)).auth.jwtToken, token);
});

test("oidc-provider with a path: OpenID configuration only, a confidential client with its secret", async (t) => {
  const { url, browser, p, ui } = await setUp(t, "oidc-protected.mjs");
  const name = "OIDC Server";
  await addRefusedServer(p, ui, { name, url });
  await openCardFromRefusal(p, ui, name);
  await signInOnCard(p, ui, { name, url, client: { id: "quillory-desktop", secret: "fixture-client-secret" } });

  const [opened] = browser.opened();
  const authorize = new URL(opened.url);
  assert.match(authorize.pathname, /^\/oidc\/auth$/);
  assert.equal(authorize.searchParams.get("scope"), "openid mcp:tools");
  assert.equal(authorize.searchParams.get("resource"), url);
  assert.equal(opened.code, 0, opened.output);
  await toolsListedWithToken(p, ui, name, "whoami");
  assert.ok(!p.output().includes("fixture-client-secret"), "the client secret reached the output");
});
