// Signing in to an MCP server from a plain browser: the page itself is the
// redirect target, so the page that started the sign-in is gone when the
// answer arrives. The callback page finishes from what the start kept in
// session storage, and the token reaches the project's tab once it is open again.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { openTabFromConnectionScreen, startHarness } from "./harness.mjs";

const AUTH_FIXTURE = fileURLToPath(new URL("../../tests/fixtures/oauth/auth-server.mjs", import.meta.url));

let h;
let auth;
before(async () => {
  // Its resource document speaks for the harness tab's server, as a real server's does for itself.
  const child = spawn(process.execPath, [AUTH_FIXTURE, "--cors", "--resource", "http://127.0.0.1:9/mcp"], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`auth server exited with ${code}`)));
    child.stdout.once("data", (d) => resolve(Number(String(d).trim())));
  });
  auth = { origin: `http://127.0.0.1:${port}`, stop: () => child.kill("SIGTERM") };
  h = await startHarness();
});
after(async () => {
  await h?.close();
  auth?.stop();
});

test("a browser sign-in finishes after the page navigated away", async () => {
  const { page, context } = await h.newPage({ session: { zandor_splash_shown: "true" } });
  // The authorization server is the one outside address this page may reach.
  await context.route(`${auth.origin}/**`, (route) => route.continue());
  const alerts = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.dismiss();
  });
  await page.goto(h.server.origin + "/auth");
  await page.locator('[data-screen="connection"]').waitFor({ timeout: 15000 });
  await openTabFromConnectionScreen(page);
  await page.getByTestId("auth-screen").waitFor({ timeout: 15000 });

  const card = page.getByTestId("project-auth-card");
  await card.getByRole("button").first().click();
  await card.getByLabel("Discovery URL").fill(auth.origin + "/some/path");
  await card.getByRole("button", { name: "Discover" }).click();
  await page.getByTestId("oauth-status").getByText("✓ Discovery successful!").waitFor();
  await card.getByRole("button", { name: "Register Client" }).click();
  await page.getByTestId("oauth-status").getByText("✓ Client registered!").waitFor();
  const redirectUri = await page.getByTestId("redirect-uri").textContent();
  assert.equal(redirectUri, `${h.server.origin}/auth/callback`);

  await card.getByRole("button", { name: "Authorize Session" }).click();
  await page.getByText("Authorization successful! Redirecting...").waitFor({ timeout: 15000 });
  assert.deepEqual(alerts, []);
  const log = await (await fetch(`${auth.origin}/__log`)).json();
  assert.deepEqual(log.map((entry) => entry.outcome), ["registered", "redirected", "issued"]);

  // The new page load has no tabs; the token waits for the project's tab.
  const auth0 = await page.evaluate(() => {
    const store = window.__quilloryProjects.getState();
    const id = store.addTab({ name: "Harness", path: "http://Harness", connectionType: "http", url: "http://127.0.0.1:9/mcp" });
    return new Promise((resolve) => setTimeout(() => resolve(window.__quilloryProjects.getState().tabs.find((t) => t.id === id).auth), 50));
  });
  assert.match(auth0.jwtToken, /^at-/);
  assert.equal(auth0.oauthState.currentToken.access_token, auth0.jwtToken);
});
