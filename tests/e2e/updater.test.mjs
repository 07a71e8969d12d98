// A signed self-update as a user meets it: the gateway offers a newer version,
// the shell's loopback feed serves a copy of the test build signed with a key
// made here; a tampered package is refused first, then the real one installs
// and the program comes back as the new file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, copyFileSync, chmodSync, mkdtempSync, mkdirSync, readFileSync, readlinkSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, binary, isRunning, waitFor } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";
import { FILL_QUOTA } from "./lib/storage.mjs";
import { createFeedServer } from "../fixtures/updates/feed.mjs";
import { createGatewayStandIn } from "../fixtures/gateway/server.mjs";

const INIT_LINE = "✅ Quillory initialized (";

function processesRunning(path) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === path) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

/** A gateway stand-in that offers version 3.1.4; answers its port. */
async function gatewayOffering(t) {
  const gateway = createGatewayStandIn();
  const port = await gateway.listen();
  t.after(() => gateway.close());
  await fetch(`http://127.0.0.1:${port}/__stand-in/state`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      update: { version: "3.1.4", notes: "Signed test build", releaseUrl: "http://127.0.0.1/release", forceUpdate: false },
    }),
  });
  return port;
}

/** Signed in to the cloud with that gateway, as the sign-in screen leaves it. */
async function signedIn(p, gatewayPort) {
  await p.exec(
    `localStorage.setItem("gateway_url", arguments[0]);
     localStorage.setItem("vantrel_jwt_token", "cloud-token-1");
     localStorage.setItem("vantrel_current_org_id", "org_1");
     location.reload();`,
    [`http://127.0.0.1:${gatewayPort}`],
  );
  await waitFor(() => p.exec("return document.readyState === 'complete' && !!localStorage.getItem('vantrel_jwt_token')"));
}

test("a signed update from a loopback feed installs and restarts; a tampered one is refused", async (t) => {
  const dir = mkdtempSync(join(tmpdir(), "quillory-update-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const minisign = (...args) => execFileSync("minisign", args, { stdio: "ignore" });
  minisign("-G", "-W", "-p", join(dir, "key.pub"), "-s", join(dir, "key.sec"));
  const pubkey = readFileSync(join(dir, "key.pub")).toString("base64");

  // The installed program: a copy of the test build in a folder of its own.
  mkdirSync(join(dir, "app"));
  const installed = join(dir, "app", "quillory");
  copyFileSync(binary, installed);
  chmodSync(installed, 0o755);

  // The new build: the same program with a mark at its end, signed; the
  // tampered one differs in its last byte and carries the same signature.
  mkdirSync(join(dir, "feed"));
  const mark = `quillory-test-package-${process.pid}`;
  copyFileSync(binary, join(dir, "feed", "good"));
  appendFileSync(join(dir, "feed", "good"), mark);
  minisign("-S", "-s", join(dir, "key.sec"), "-m", join(dir, "feed", "good"), "-x", join(dir, "good.minisig"));
  const signature = readFileSync(join(dir, "good.minisig")).toString("base64");
  copyFileSync(join(dir, "feed", "good"), join(dir, "feed", "tampered"));
  appendFileSync(join(dir, "feed", "tampered"), "!");

  const feed = createFeedServer(join(dir, "feed"));
  const feedPort = await feed.listen();
  t.after(() => feed.close());
  const offerPackage = (name) =>
    writeFileSync(
      join(dir, "feed", "latest.json"),
      JSON.stringify({
        version: "3.1.4",
        notes: "Signed test build",
        pub_date: "2026-12-01T00:00:00Z",
        platforms: { "linux-x86_64": { url: `http://127.0.0.1:${feedPort}/files/${name}`, signature } },
      }),
    );
  offerPackage("tampered");

  const gatewayPort = await gatewayOffering(t);

  const p = await new Program({
    env: {
      QUILLORY_BIN: installed,
      QUILLORY_UPDATER_ENDPOINT: `http://127.0.0.1:${feedPort}/latest.json`,
      QUILLORY_UPDATER_PUBKEY: pubkey,
    },
  }).start();
  let restarted = [];
  t.after(async () => {
    for (const pid of restarted) if (isRunning(pid)) process.kill(pid, "SIGTERM");
    await p.stop();
  });
  const ui = new Ui(p);

  await signedIn(p, gatewayPort);

  await t.test("the offer is shown and a tampered package is refused with its message", async () => {
    await ui.find("//*[normalize-space(.)='Version 3.1.4 is ready to install']", { xpath: true, timeout: 30000 });
    await ui.clickButton("Update");
    await ui.clickButton("Update Now");
    await ui.find("//*[contains(., 'does not match the downloaded file')]", { xpath: true, timeout: 60000 });
    await ui.find("//button[normalize-space(.)='Try Again']", { xpath: true });
    assert.equal(p.exitCode(), null);
    assert.equal(await p.exec("return 1 + 1"), 2);
    assert.deepEqual(readFileSync(installed), readFileSync(binary), "the installed program is unchanged");
    assert.deepEqual(readdirSync(join(dir, "app")), ["quillory"], "no partial file is left");
  });

  await t.test("the signed package installs and the program restarts as the new file", async () => {
    const [pid] = processesRunning(installed);
    assert.ok(pid, "the program runs from the installed file");
    offerPackage("good");
    await ui.clickButton("Try Again");
    // The same process now runs the new file: exec keeps the pid, single instance released first.
    await waitFor(() => p.output().split(INIT_LINE).length - 1 >= 2, { timeout: 90000, what: "the restarted program" });
    restarted = [pid];
    assert.ok(readFileSync(installed).subarray(-mark.length).toString() === mark, "the new build is in place");
    assert.equal(readlinkSync(`/proc/${pid}/exe`), installed);
    assert.ok(isRunning(pid));
    assert.match(p.output(), /\[updater\] restarting /);
    assert.doesNotMatch(p.output(), /Single instance callback triggered/);
    assert.equal(p.exitCode(), null);
  });
});

test("an update feed whose host cannot resolve fails at once, naming the host", async (t) => {
  const gatewayPort = await gatewayOffering(t);
  // A reserved name: nothing is asked of any name server.
  const p = await new Program({ env: { QUILLORY_UPDATER_ENDPOINT: "https://feed.updates.invalid/latest.json" } }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  await signedIn(p, gatewayPort);
  await ui.find("//*[normalize-space(.)='Version 3.1.4 is ready to install']", { xpath: true, timeout: 30000 });
  await ui.clickButton("Update");
  const started = Date.now();
  await ui.clickButton("Update Now");
  const failure = await waitFor(() => ui.text('[role="dialog"] [role="alert"]'), { what: "the failure", timeout: 60000 });
  t.diagnostic(`failed ${Date.now() - started} ms after Update Now`);
  assert.match(failure, /Could not fetch the update feed: Could not resolve host: feed\.updates\.invalid \(a name under \.invalid never resolves\)/);
  await ui.find("//button[normalize-space(.)='Try Again']", { xpath: true });
  assert.equal(p.exitCode(), null);

  // With browser storage refusing writes, "Remind Later" still closes the
  // dialog; the refused put-off is said.
  assert.equal(await p.exec(FILL_QUOTA), "QuotaExceededError");
  await ui.clickButton("Remind Later");
  await waitFor(async () => (await p.exec("return document.querySelector('[role=\"dialog\"]') === null")) === true, {
    what: "the dialog to close",
  });
  assert.match(await ui.text('[data-testid="storage-failure-notice"]'), /Changes could not be saved[\s\S]*QuotaExceededError/);
  assert.equal(await p.exec("return localStorage.getItem('quillory_update_postponed')"), null);
});
