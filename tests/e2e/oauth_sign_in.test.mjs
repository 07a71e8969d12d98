// A new user signs in to an OAuth-protected MCP server (our own fixture, the
// documents at the hosts' roots): the server refuses the first connection and
// the window says it needs a sign-in; its button opens the server's card on
// the Authentication screen, which discovers the authorization server,
// registers a client and starts the sign-in; the "browser" (a fake xdg-open on
// PATH) follows /authorize and launches the program a second time with the
// callback link; the card shows the outcome, the tab connects again by itself
// with the token and lists the server's tools. No code, state or token
// reaches the program's output.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { Program, repo } from "./lib/program.mjs";
import { startHttpFixture, Ui } from "./lib/ui.mjs";
import { fakeBrowser } from "./lib/fake-browser.mjs";
import { addRefusedServer, openCardFromRefusal, signInOnCard, tabOf, toolsListedWithToken } from "./lib/oauth-steps.mjs";

const authFixture = join(repo, "tests/fixtures/oauth/auth-server.mjs");
const protectedFixture = join(repo, "tests/fixtures/oauth/protected-mcp.mjs");
const NAME = "Guarded Server";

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

  await t.test("the refused server asks for a sign-in and its button opens the card", async () => {
    const error = await addRefusedServer(p, ui, { name: NAME, url: mcpUrl });
    assert.match(error, /^Connection failed\nStreamable HTTP: HTTP 401 .*\nSSE: SSE connection closed before sending endpoint\nSign-in challenge \(HTTP 401\): Bearer /);
    await openCardFromRefusal(p, ui, NAME);
  });

  await t.test("discovery, registration and authorization end on the card, and the token is saved", async () => {
    await signInOnCard(p, ui, { name: NAME, url: mcpUrl });
    const [opened] = browser.opened();
    const authorize = new URL(opened.url);
    assert.equal(authorize.origin + authorize.pathname, `${authUrl}/authorize`);
    assert.equal(authorize.searchParams.get("redirect_uri"), "quillory://oauth/callback");
    assert.equal(authorize.searchParams.get("audience"), mcpUrl);
    assert.equal(authorize.searchParams.get("resource"), mcpUrl);
    assert.equal(opened.code, 0, opened.output);
    const code = new URL(opened.location).searchParams.get("code");
    const state = authorize.searchParams.get("state");

    const token = (await tabOf(p, NAME)).auth.jwtToken;
    assert.match(token, /^at-/);
    const log = await (await fetch(`${authUrl}/__log`)).json();
    assert.deepEqual(
      log.map((entry) => entry.outcome),
      ["registered", "redirected", "issued"],
    );
    const out = p.output() + opened.output;
    for (const [what, secret] of Object.entries({ code, state, token })) assert.ok(!out.includes(secret), `the ${what} reached the output`);
  });

  await t.test("the tab connects again by itself and lists the server's tools with the token", async () => {
    await toolsListedWithToken(p, ui, NAME, "whoami");
    const token = (await tabOf(p, NAME)).auth.jwtToken;
    assert.ok(!p.output().includes(token), "the access token reached the output");
  });
});
