// A new user signs in to the cloud through the browser: the sign-in dialog
// opens the cloud's sign-in page with the desktop's opener, the page answers
// with the program's sign-in link, and the desktop starts the program a second
// time with it. The running program takes the link, verifies the token with
// the cloud stand-in and shows the user; a link naming another cloud address
// is refused; a link this window did not ask for asks first; the profile menu
// signs out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startStandIn } from "../fixtures/cloud/spawn-stand-in.mjs";
import { Program, sleep, waitFor } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";

// The desktop's opener as a browser that signs in at once: it loads the page
// from the stand-in, follows the page's link by starting the program again
// (as the desktop does for the program's scheme) and records what it did.
const fakeOpener = (dir) => `#!/usr/bin/env node
const { appendFileSync, openSync, writeFileSync } = require("node:fs");
const { spawn } = require("node:child_process");
const url = process.argv[2];
appendFileSync(${JSON.stringify(join(dir, "opened.log"))}, url + "\\n");
const target = new URL(url);
if (!target.pathname.endsWith("/lumbra/auth/login")) process.exit(0);
(async () => {
  const page = await (await fetch(process.env.CLOUD_STAND_IN + target.pathname + target.search)).text();
  const link = page.match(/href="(quillory:[^"]+)"/)[1].replace(/&amp;/g, "&");
  const env = { ...process.env };
  delete env.QUILLORY_AUTOMATION;
  const out = openSync(${JSON.stringify(join(dir, "second.log"))}, "a");
  const child = spawn(process.env.QUILLORY_BIN, [link], { env, stdio: ["ignore", out, out] });
  child.on("close", (code) => writeFileSync(${JSON.stringify(join(dir, "second.exit"))}, String(code)));
})();
`;

test("signing in to the cloud through the browser, and out again", async (t) => {
  const cloud = await startStandIn("cloud");
  t.after(() => cloud.stop());
  const base = `${cloud.origin}/api/v1`;
  const dir = mkdtempSync(join(tmpdir(), "quillory-sign-in-"));
  writeFileSync(join(dir, "xdg-open"), fakeOpener(dir));
  chmodSync(join(dir, "xdg-open"), 0o755);

  const p = await new Program({ env: { PATH: `${dir}:${process.env.PATH}`, CLOUD_STAND_IN: cloud.origin } }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const notice = () => ui.text('[data-testid="vantrel-auth-notice"]');
  // A question in the program's own box: its text once it shows.
  const question = (title) => ui.text(`[role="alertdialog"][aria-label="${title}"] p`);
  const noBrowserBox = async () => {
    const { value } = await p.raw("GET", `/session/${p.session}/alert/text`);
    assert.equal(value?.error, "no such alert");
    assert.deepEqual(p.dismissedPrompts, []);
  };

  // The built-in cloud address is the stand-in's fixed fallback port, which a
  // parallel run may hold; the page is pointed at this run's stand-in the way
  // a changed setting would, before the user starts.
  await p.exec("localStorage.setItem('vantrel_api_url', arguments[0]); location.reload(); return 1", [base]);
  await waitFor(() => p.exec("return document.readyState === 'complete' && !!document.querySelector('[data-screen=\"connection\"]')"), {
    what: "the connection screen",
  });
  await ui.splashGone();

  await t.test("the browser sign-in ends in a second launch that signs the user in", async () => {
    // The dialog loads when first opened and shows a moment later: after a click, wait for it before
    // clicking again (a click that lands as it opens is taken by its backdrop).
    const dialogShown = () => p.exec("return !!document.querySelector('[role=\"dialog\"][aria-label=\"Sign in to Quillory\"]')");
    await waitFor(
      async () => {
        if (await dialogShown()) return true;
        await ui.click('//button[normalize-space(.)="Sign In"]', { xpath: true, timeout: 3000 }).catch(() => {});
        return waitFor(dialogShown, { what: "the sign-in dialog after a click", timeout: 5000 }).catch(() => false);
      },
      { what: "the sign-in dialog", timeout: 60000 },
    );
    await ui.click('//div[@role="dialog"]//button[@role="tab" and normalize-space(.)="Browser"]', { xpath: true });
    await ui.clickButton("Continue with Vantrel");

    await waitFor(async () => (await notice()) === "Welcome back, Ada!", { what: "the welcome notice", timeout: 30000 });
    await waitFor(() => existsSync(join(dir, "second.exit")), { what: "the second launch to end" });
    assert.equal(readFileSync(join(dir, "second.exit"), "utf8"), "0");
    assert.deepEqual(readFileSync(join(dir, "opened.log"), "utf8").trim().split("\n"), ["http://localhost:4310/lumbra/auth/login"]);

    const profile = (await cloud.requests()).filter((r) => r.path === "/api/v1/auth/profile");
    assert.equal(profile.length, 1, "the answer was verified more than once");
    assert.equal(profile[0].headers.authorization, "Bearer cloud-token-1");

    // The dialog has closed and the connection screen shows the user.
    assert.equal(await p.exec("return document.querySelector('[data-testid=\"vantrel-onboarding\"]')"), null);
    const menu = await waitFor(() => ui.text('[data-testid="profile-menu"]'), { what: "the profile menu" });
    assert.match(menu, /Ada Lovelace/);
    assert.match(menu, /ada@example\.test/);
    assert.equal(await p.exec("return localStorage.getItem('vantrel_jwt_token')"), "cloud-token-1");
    assert.equal(await p.exec("return localStorage.getItem('vantrel_current_org_id')"), "org_1");
  });

  await t.test("a sign-in link naming another cloud address is refused and changes nothing", async () => {
    await cloud.state({ tokens: { "cloud-token-2": { id: "user_2", email: "eve@example.test", firstName: "Eve" } } });
    const before = (await cloud.requests()).length;
    const second = await p.launchAgain(["quillory://auth/?token=cloud-token-2&apiUrl=http%3A%2F%2F127.0.0.1%3A9%2Fapi%2Fv1"]);
    assert.equal(second.code, 0);
    await waitFor(async () => (await notice())?.startsWith("Sign-in refused"), { what: "the refusal notice" });
    assert.equal(
      await notice(),
      "Sign-in refused: the http://127.0.0.1:9 cloud address is not an allowed Vantrel address.",
    );
    assert.equal(await p.exec("return localStorage.getItem('vantrel_api_url')"), base);
    assert.equal(await p.exec("return localStorage.getItem('vantrel_jwt_token')"), "cloud-token-1");
    assert.equal((await cloud.requests()).length, before);
  });

  await t.test("a sign-in link this window did not ask for asks first, and No keeps the account", async () => {
    // Any web page can open such a link with a token of its own account.
    await cloud.state({ tokens: { "cloud-token-3": { id: "user_3", email: "eve@example.test", firstName: "Eve" } } });
    const second = await p.launchAgain(["quillory://auth/?token=cloud-token-3"]);
    assert.equal(second.code, 0);
    const text = await waitFor(() => question("Sign in to Vantrel"), { what: "the question", timeout: 30000 });
    assert.equal(text, "Sign in as Eve (eve@example.test)?");
    await noBrowserBox();
    await ui.clickButton("Cancel", '//div[@role="alertdialog"]');
    await waitFor(async () => (await question("Sign in to Vantrel")) === null, { what: "the question to close" });
    await sleep(500);
    assert.equal(await p.exec("return localStorage.getItem('vantrel_jwt_token')"), "cloud-token-1");
    assert.equal(await p.exec("return localStorage.getItem('vantrel_current_org_id')"), "org_1");
    assert.equal(await p.exec("return localStorage.getItem('vantrel_api_url')"), base);
    assert.match(await ui.text('[data-testid="profile-menu"]'), /Ada Lovelace/);
  });

  await t.test("the profile menu signs out after the user confirms", async () => {
    await ui.click('[data-testid="profile-menu"] button[aria-haspopup="dialog"]');
    const disconnect = '//button[normalize-space(.)="Disconnect from Vantrel"]';
    await ui.find(disconnect, { xpath: true });
    await ui.click(disconnect, { xpath: true });
    const text = await waitFor(() => question("Disconnect from Vantrel"), { what: "the confirmation" });
    assert.equal(text, "Disconnecting will close all projects and sign you out. Continue?");
    await noBrowserBox();
    await ui.clickButton("Disconnect", '//div[@role="alertdialog"]');
    await waitFor(() => p.exec("return localStorage.getItem('vantrel_jwt_token') === null"), { what: "the sign-out" });
    await ui.find('//header//button[normalize-space(.)="Sign In"]', { xpath: true });
    assert.equal(await p.exec("return document.querySelector('[data-testid=\"profile-menu\"]')"), null);
  });

  await t.test("no token reached the program's output", async () => {
    assert.equal(await p.close(), 0);
    const out = p.output() + (existsSync(join(dir, "second.log")) ? readFileSync(join(dir, "second.log"), "utf8") : "");
    assert.ok(!["cloud-token-1", "cloud-token-2", "cloud-token-3"].some((token) => out.includes(token)), out);
  });
});
