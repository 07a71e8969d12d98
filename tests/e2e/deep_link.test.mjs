import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync, chmodSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor, sleep, repo, isRunning } from "./lib/program.mjs";

// Records, in the page, what deep links deliver: parked copies, page events and
// native events; and the notices that answer callbacks no sign-in started,
// closed as they show (the program's own box, one at a time).
const installRecorder = `
  const rec = (window.__rec = { parked: [], page: [], native: [], notices: [] });
  new MutationObserver(() => {
    const box = document.querySelector('[role="alertdialog"][aria-label="Server Sign-In"]:not([data-recorded])');
    if (!box) return;
    box.setAttribute("data-recorded", "");
    rec.notices.push(box.querySelector("p").textContent);
    box.querySelector("button").click();
  }).observe(document.body, { childList: true, subtree: true });
  const names = ["oauth-callback", "vantrel-auth-callback", "second-instance"];
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    if (k.startsWith("pending_")) rec.parked.push([k, v]);
    return setItem.call(this, k, v);
  };
  for (const n of names) window.addEventListener(n, (e) => rec.page.push([n, e.detail]));
  window.addEventListener("quillory:event", (e) => {
    if (names.includes(e.detail.event)) rec.native.push([e.detail.event, JSON.stringify(e.detail.payload)]);
  });
  return true;`;

const recorded = (p) => p.exec("return window.__rec");

test("second launch and deep links", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitFor(() => p.output().includes("🔗 Deep link handler registered"));
  await p.exec(installRecorder);

  await t.test("a second launch with a sign-in link exits 0 and hands the link over", async () => {
    const token = "tok-" + Math.random().toString(36).slice(2);
    const url = `quillory://auth/?token=${token}&apiUrl=http%3A%2F%2Flocalhost%3A4000`;
    const second = await p.launchAgain([url], { cwd: repo });
    assert.equal(second.code, 0);
    // It ended before any window or set-up of its own.
    assert.ok(!second.output.includes("Quillory initialized"), second.output);

    const rec = await waitFor(async () => {
      const r = await recorded(p);
      return r.native.filter(([n]) => n === "vantrel-auth-callback").length === 2 && r;
    });
    const expected = { token, apiUrl: "http://localhost:4000", error: null, error_description: null };
    assert.equal(rec.parked.length, 1);
    assert.equal(rec.parked[0][0], "pending_vantrel_auth_callback");
    // Parked after any answers still waiting: here none.
    const queue = JSON.parse(rec.parked[0][1]);
    assert.equal(queue.length, 1);
    const parked = queue[0];
    assert.equal(typeof parked.timestamp, "number");
    assert.deepEqual(Object.keys(parked), ["token", "apiUrl", "error", "error_description", "timestamp"]);
    const page = rec.page.filter(([n]) => n === "vantrel-auth-callback");
    assert.equal(page.length, 1);
    assert.deepEqual(page[0][1], parked);
    // Both native emissions, fields in record order, without the page's time stamp.
    for (const [, payload] of rec.native.filter(([n]) => n === "vantrel-auth-callback"))
      assert.equal(payload, JSON.stringify(expected));

    const second_instance = rec.native.filter(([n]) => n === "second-instance");
    assert.equal(second_instance.length, 1);
    const ev = JSON.parse(second_instance[0][1]);
    assert.deepEqual(ev.args.slice(1), [url]);
    assert.equal(ev.cwd, repo);
    assert.ok(Math.abs(ev.timestamp - Date.now() / 1000) < 60);

    const out = p.output();
    assert.ok(out.includes("🔁 Focusing main window"));
    assert.ok(out.includes("🔐 Event emitted globally successfully!"));
    assert.ok(!out.includes(token), "the token reached the log");
  });

  await t.test("a minimised window is restored and focused", async () => {
    await p.cmd("POST", "/window/minimize", {});
    await waitFor(() => p.exec("return document.visibilityState === 'hidden'"), { what: "the minimised window" });
    assert.equal((await p.launchAgain([])).code, 0);
    await waitFor(() => p.exec("return document.visibilityState === 'visible' && document.hasFocus()"), {
      what: "the restored window",
    });
  });

  await t.test("two links in one launch are routed in order; others are not", async () => {
    await p.exec("window.__rec.page.length = 0; window.__rec.native.length = 0; window.__rec.parked.length = 0; return 1");
    const second = await p.launchAgain([
      "quillory://oauth/callback?code=CODE-first&state=s1",
      "quillory:/auth",
      "https://example.invalid/?code=x",
      "quillory://oauth/callbackXYZ?code=CODE-second&state=s2",
    ]);
    assert.equal(second.code, 0);
    const rec = await waitFor(async () => {
      const r = await recorded(p);
      return r.native.filter(([n]) => n === "oauth-callback").length === 4 && r;
    });
    const states = rec.page.filter(([n]) => n === "oauth-callback").map(([, d]) => d.state);
    assert.deepEqual(states, ["s1", "s2"]);
    const native = rec.native.filter(([n]) => n === "oauth-callback").map(([, d]) => JSON.parse(d).code);
    assert.deepEqual(native, ["CODE-first", "CODE-first", "CODE-second", "CODE-second"]);
    // Each parked after what was waiting; the listening page took the first before the second came.
    assert.deepEqual(
      rec.parked.map(([k, v]) => [k, JSON.parse(v).map((parked) => parked.code)]),
      [
        ["pending_oauth_callback", ["CODE-first"]],
        ["pending_oauth_callback", ["CODE-second"]],
      ],
    );
    const out = p.output();
    assert.ok(!out.includes("CODE-first") && !out.includes("CODE-second"), "a code reached the log");
    assert.ok(out.includes("🔁 Processing argument: quillory:/auth"));
    assert.ok(!out.includes("🔗 Deep link detected: quillory:/auth"));
    // Neither callback belongs to a sign-in under way: each is answered once.
    const answered = await waitFor(async () => {
      const r = await recorded(p);
      return r.notices.length >= 2 && r.notices;
    }, { what: "the callbacks' answers" });
    assert.deepEqual(answered, ["Invalid state parameter. Please try again.", "Invalid state parameter. Please try again."]);
  });

  await t.test("a second launch with 20,000 links is taken up to its bound and the page keeps answering", async () => {
    await p.exec(
      "window.__rec.page.length = 0; window.__rec.native.length = 0; window.__rec.parked.length = 0; window.__rec.notices.length = 0; return 1",
    );
    const links = Array.from({ length: 20000 }, (_, i) => `quillory://oauth/callback?code=FLOOD-${i}&state=f${i}`);
    const second = await p.launchAgain(links);
    assert.equal(second.code, 0);
    await waitFor(() => p.output().includes("⚠️ Second launch too large: 19936 of 20001 arguments dropped"), {
      what: "the line naming what was dropped",
    });
    // A launch after it is announced after everything the first one delivered.
    await p.launchAgain([]);
    const rec = await waitFor(async () => {
      const r = await recorded(p);
      return r.native.filter(([n]) => n === "second-instance").length === 2 && r;
    }, { what: "both launches announced" });
    const announced = rec.native.filter(([n]) => n === "second-instance").map(([, d]) => JSON.parse(d).args.length);
    assert.deepEqual(announced, [65, 1]);
    const states = rec.page.filter(([n]) => n === "oauth-callback").map(([, d]) => d.state);
    assert.deepEqual(states, Array.from({ length: 64 }, (_, i) => `f${i}`));
    assert.equal(rec.native.filter(([n]) => n === "oauth-callback").length, 128);
    // The page still answers, and the handler got through every taken callback.
    assert.equal(await p.exec("return document.readyState"), "complete");
    await waitFor(async () => (await recorded(p)).notices.length === 64, { what: "the callbacks' answers" });
    const out = p.output();
    assert.equal(out.split("Second launch too large").length, 2, "one line for the dropped arguments");
    assert.ok(!out.includes("FLOOD-"), "a code reached the log");
  });

  await t.test("a second launch without arguments only announces itself", async () => {
    await p.exec("window.__rec.native.length = 0; window.__rec.page.length = 0; return 1");
    const second = await p.launchAgain([]);
    assert.equal(second.code, 0);
    const rec = await waitFor(async () => {
      const r = await recorded(p);
      return r.native.length >= 1 && r;
    });
    await sleep(300);
    const again = await recorded(p);
    assert.equal(again.native.length, 1);
    assert.equal(again.native[0][0], "second-instance");
    assert.equal(JSON.parse(again.native[0][1]).args.length, 1);
    assert.equal(again.page.filter(([n]) => n !== "second-instance").length, 0);
    void rec;
  });

  await t.test("closing runs the clean-up twice and exits 0", async () => {
    assert.equal(await p.close(), 0);
    const block =
      "🪟 Window closing, cleaning up...\n" +
      "🧹 Cleaning up processes...\n" +
      "[FileWatcher] Stopped watching 0 projects\n" +
      "[Widgets] Stopping all widget dev servers (0 running)\n" +
      "[Widgets] All 0 widget dev servers stopped\n" +
      "✅ All processes cleaned up\n";
    assert.ok(p.output().includes(block + block), p.output());
    assert.ok(!p.output().includes("Stopping MCP process"));
  });
});

test("a link given at start reaches the page after it has loaded", async (t) => {
  const code = "CODE-" + Math.random().toString(36).slice(2);
  const p = await new Program({ args: [`quillory://oauth/callback?code=${code}&state=launch`] }).start();
  t.after(() => p.stop());
  // The page's answer, in the program's own box.
  const notice = () =>
    p.exec(`const box = document.querySelector('[role="alertdialog"][aria-label="Server Sign-In"]'); return box && box.textContent`);
  // The link is parked for the page, and the page's callback handler takes it
  // soon after: no sign-in with that state is under way, so it says so. The
  // record is read when the handler has not taken it yet.
  const seen = await waitFor(
    async () => {
      const text = await notice();
      if (text !== null) return { text };
      const parked = await p.exec("return localStorage.getItem('pending_oauth_callback')").catch(() => null);
      return parked ? { parked } : null;
    },
    { what: "the parked callback or its notice" },
  );
  if (seen.parked) {
    const [value] = JSON.parse(seen.parked);
    assert.equal(value.code, code);
    assert.equal(value.state, "launch");
    assert.equal(typeof value.timestamp, "number");
  }
  const text = seen.text ?? (await waitFor(notice, { what: "the callback's notice" }));
  assert.match(text, /Invalid state parameter\. Please try again\./);
  // No browser box held the window at any time.
  const { value } = await p.raw("GET", `/session/${p.session}/alert/text`);
  assert.equal(value?.error, "no such alert");
  assert.deepEqual(p.dismissedPrompts, []);
  await p.exec(`document.querySelector('[role="alertdialog"][aria-label="Server Sign-In"] button').click()`);
  await waitFor(async () => (await notice()) === null, { what: "the notice to close" });
  const out = p.output();
  assert.ok(out.includes('🔗 App launched with deep link URLs: ["quillory://oauth/callback"]'), out);
  assert.ok(!out.includes(code), "the code reached the log");
  assert.equal(await p.close(), 0);
});

// The page's answers to callbacks no sign-in started, in the program's own
// box one at a time: each read and closed as it shows.
async function collectAnswers(p, count) {
  const answers = [];
  await waitFor(
    async () => {
      const text = await p
        .exec(
          `const box = document.querySelector('[role="alertdialog"][aria-label="Server Sign-In"]:not([data-read])');
           if (!box) return null;
           box.setAttribute("data-read", "");
           const text = box.querySelector("p").textContent;
           box.querySelector("button").click();
           return text;`,
        )
        .catch(() => null);
      if (typeof text === "string") answers.push(text);
      return answers.length >= count;
    },
    { what: `${count} answers`, timeout: 60000, interval: 50 },
  );
  // No browser box held the window at any time.
  assert.deepEqual(p.dismissedPrompts, []);
  return answers;
}

test("two links handed over before the page listens are both answered", async (t) => {
  const p = new Program({ args: ["quillory://oauth/callback?code=CODE-A&state=launch-a"] });
  t.after(() => p.stop());
  const starting = p.start();
  // Handed over as soon as the running instance has routed its own link,
  // while its page is still loading.
  await waitFor(() => p.output().includes("🔗 Deep link handler registered"), { what: "the setup step", timeout: 60000 });
  const second = await p.launchAgain(["quillory://oauth/callback?code=CODE-B&state=launch-b"]);
  assert.equal(second.code, 0);
  await starting;
  const answers = await collectAnswers(p, 2);
  assert.deepEqual(answers, ["Invalid state parameter. Please try again.", "Invalid state parameter. Please try again."]);
  // Both were taken from the page's storage: nothing is left waiting.
  await waitFor(async () => (await p.exec("return localStorage.getItem('pending_oauth_callback')").catch(() => "")) === null, {
    what: "the parked callbacks taken",
  });
  const out = p.output();
  assert.ok(!out.includes("CODE-A") && !out.includes("CODE-B"), "a code reached the log");
  assert.equal(await p.close(), 0);
});

test("a launch while the running instance closes waits for it, then starts and answers its link", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitFor(() => p.output().includes("🔗 Deep link handler registered"));
  // A server that takes 2 s to end: it ignores its closed input and SIGTERM.
  const slow = await p.invoke("mcp_connect_stdio", { name: "slow to end", command: "sh", args: ["-c", "trap '' TERM; exec sleep 300"] });
  assert.ok(slow.ok, JSON.stringify(slow));

  // Closed as the user closes it; the next launch comes while the clean-up runs.
  p.cmd("DELETE", "/window").catch(() => {});
  await waitFor(() => p.output().includes("🪟 Window closing, cleaning up..."), { what: "the clean-up" });
  const next = new Program({
    home: p.home,
    name: "next",
    env: { DBUS_SESSION_BUS_ADDRESS: p.env.DBUS_SESSION_BUS_ADDRESS },
    args: ["quillory://oauth/callback?code=CODE-LATE&state=late"],
  });
  t.after(() => next.stop());
  await next.start();
  await waitFor(() => p.exitCode() !== null, { what: "the closing instance to exit" });
  assert.equal(p.exitCode(), 0);
  assert.ok(p.output().includes("🔁 Second launch refused: this instance is closing"), p.output());
  assert.ok(!p.output().includes("⚠️ Main window not found"), "the link went to a window that was going");

  const out = next.output();
  assert.ok(out.includes("🔁 The running instance is closing; waiting for it to end"), out);
  assert.ok(out.includes('🔗 App launched with deep link URLs: ["quillory://oauth/callback"]'), out);
  assert.ok(!out.includes("CODE-LATE"), "the code reached the log");
  assert.deepEqual(await collectAnswers(next, 1), ["Invalid state parameter. Please try again."]);
  assert.equal(await next.close(), 0);
});

test("without a usable session bus every launch is an ordinary instance", async (t) => {
  const env = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/quillory-bus" };
  const p = await new Program({ env }).start();
  t.after(() => p.stop());
  // The plain second process keeps running with a window of its own until stopped.
  const second = await p.launchAgain(["quillory://auth/?token=t"], { stopAfter: 6000 });
  assert.equal(second.signal, "SIGTERM", second.output);
  assert.ok(second.output.includes("✅ Quillory initialized"), second.output);
  assert.ok(!p.output().includes("🔁 Single instance callback triggered"));
  assert.equal(await p.close(), 0);
});

test("closing stops the single-slot children and ends stdio servers that ignore their closed input", async (t) => {
  const dir = mkdtempSync(join(tmpdir(), "quillory-close-"));
  // npx stand-in for start_mcp_server: records its pid and sleeps.
  writeFileSync(join(dir, "npx"), `#!/bin/sh\necho $$ > "${dir}/npx.pid"\nexec sleep 300\n`);
  chmodSync(join(dir, "npx"), 0o755);
  const p = await new Program({ env: { PATH: `${dir}:${process.env.PATH}` } }).start();
  t.after(() => p.stop());

  const started = await p.invoke("start_mcp_server", { projectPath: dir });
  assert.match(started.ok, /^MCP server started with PID: \d+$/);
  const mcpPid = Number(started.ok.split(": ")[1]);
  await waitFor(() => existsSync(join(dir, "npx.pid")));

  const stdio = await p.invoke("mcp_connect_stdio", {
    name: "sleeper",
    command: "sh",
    args: ["-c", `echo $$ > "${dir}/stdio.pid"; exec sleep 300`],
  });
  assert.ok(stdio.ok, JSON.stringify(stdio));
  await waitFor(() => existsSync(join(dir, "stdio.pid")));
  const stdioPid = Number(readFileSync(join(dir, "stdio.pid"), "utf8"));

  assert.equal(await p.close(), 0);
  const out = p.output();
  const line = `  Stopping MCP process (PID: ${mcpPid})`;
  assert.equal(out.split(line).length - 1, 1, out);
  assert.ok(out.indexOf(line) < out.lastIndexOf("✅ All processes cleaned up"));
  assert.equal(isRunning(mcpPid), false);
  // It ignores its closed input, so the program's exit signals it; once orphaned it is reaped by init.
  await waitFor(() => !isRunning(stdioPid), { what: "the stdio server ended", timeout: 20000 });
});
