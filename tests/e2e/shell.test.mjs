import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, waitFor, sleep } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";

test("window, start-up, bridge and close", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());

  await t.test("window main is 1400 x 900 and centred on the screen", async () => {
    const rect = await p.cmd("GET", "/window/rect");
    assert.equal(rect.width, 1400);
    assert.equal(rect.height, 900);
    const screen = await p.exec("return [screen.width, screen.height]");
    assert.equal(rect.x, Math.round((screen[0] - rect.width) / 2));
    assert.equal(rect.y, Math.round((screen[1] - rect.height) / 2));
  });

  await t.test("start-up lines come in order", async () => {
    const lines = await waitFor(() => {
      const out = p.output();
      return out.includes("🔗 Deep link handler registered") && out;
    });
    const expected = [
      "✅ Quillory initialized (",
      "👁️ File watcher initialized for hot reload",
      "🔐 MCP OAuth discovery initialized",
      "🔗 Registering deep link handler...",
      "🔗 Deep link handler registered",
    ];
    let at = -1;
    for (const line of expected) {
      const i = lines.indexOf(line, at + 1);
      assert.ok(i > at, `missing or out of order: ${line}`);
      at = i;
    }
    assert.ok(!lines.includes("App launched with deep link URLs"));
  });

  await t.test("the page is served from the embedded table", async () => {
    const info = await p.exec(
      "return {href: location.href, title: document.title, mark: typeof window.__QUILLORY_SHELL__}",
    );
    assert.equal(info.href, "app://localhost/");
    assert.equal(info.title.length > 0, true);
    const r = await p.execAsync(
      "const done = arguments[0]; fetch('/index.txt').then(r => done({status: r.status, type: r.headers.get('content-type')}))",
    );
    assert.equal(r.status, 200);
    assert.equal(r.type, "text/plain; charset=utf-8");
    const head = await p.execAsync(
      "const done = arguments[0]; fetch('/index.html', {method: 'HEAD'}).then(async r => done({status: r.status, len: (await r.text()).length}))",
    );
    assert.deepEqual(head, { status: 200, len: 0 });
  });

  await t.test("a route change fetches only the payload, not a new document", async () => {
    await p.exec("window.__sameDocument = true; window.next.router.push('/tools/')");
    await waitFor(() => p.exec("return location.pathname === '/tools/'"), { what: "/tools/" });
    await p.exec(`window.__fetched = [];
      const original = window.fetch;
      window.fetch = (input, init) => {
        window.__fetched.push(new URL(input instanceof Request ? input.url : String(input), location.href).pathname);
        return original(input, init);
      };
      window.next.router.push('/chat/');`);
    await waitFor(() => p.exec("return location.pathname === '/chat/'"), { what: "/chat/" });
    const seen = await waitFor(() =>
      p.exec(`const r = window.__fetched || [];
              return r.includes('/chat/index.txt') && {r, same: window.__sameDocument === true}`),
    );
    assert.equal(seen.same, true);
    assert.ok(!seen.r.some((path) => path.endsWith(".html") || path === "/chat/"), seen.r.join(" "));
  });

  await t.test("a reload on a trailing-slash route stays on that route", async () => {
    await p.exec("location.href = 'app://localhost/settings/?csp=strict'");
    await waitFor(() => p.exec("return location.pathname === '/settings/' && document.readyState === 'complete'"));
    // Until a project is open the frame shows the connection screen. Adding a
    // server opens its tab at once (this one is not there, so the tab shows its
    // error) and the frame then shows the route's own screen.
    const ui = new Ui(p);
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await ui.openAddServer();
    await ui.addOtherProject({ name: "Absent", url: "http://127.0.0.1:9/mcp" });
    const settingsShown = `return !document.querySelector('[data-screen="connection"]')
                                   && document.body.innerText.toLowerCase().includes('settings')`;
    await waitFor(() => p.exec(settingsShown), { what: "the settings screen" });
    assert.equal(await p.exec("return location.pathname"), "/settings/");
  });

  await t.test("an unknown command rejects with the plain not-found text", async () => {
    const r = await p.invoke("x");
    assert.equal(r.err, "Command x not found");
    assert.equal("ok" in r, false);
  });

  await t.test("an operation outside the grants is refused, a granted one runs", async () => {
    const denied = await p.invoke("window:set_title", { title: "x" });
    assert.match(denied.err, /not allowed/);
    const version = await p.invoke("app:version");
    assert.equal(version.ok, "3.1.3");
  });

  await t.test("subframes cannot reach the bridge", async () => {
    const result = await p.execAsync(`
      const done = arguments[0];
      const probe = \`<script>
        const reach = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillory);
        let parentDoc = false;
        try { parentDoc = !!parent.document; } catch (e) {}
        let answered = false;
        document.addEventListener("quillory:ipc-response", () => { answered = true; });
        document.dispatchEvent(new CustomEvent("quillory:ipc-request", { detail: JSON.stringify({ id: 1, cmd: "get_app_version", args: {} }) }));
        setTimeout(() => parent.postMessage({ reach, parentDoc, answered, mark: typeof window.__QUILLORY_SHELL__ }, "*"), 500);
      <\\/script>\`;
      const results = [];
      window.addEventListener("message", (e) => { results.push(e.data); if (results.length === 2) done(results); });
      for (const sandbox of ["allow-scripts", null]) {
        const f = document.createElement("iframe");
        if (sandbox) f.setAttribute("sandbox", sandbox);
        f.srcdoc = probe;
        document.body.appendChild(f);
      }
    `);
    for (const r of result) {
      assert.equal(r.reach, false);
      assert.equal(r.answered, false);
      assert.equal(r.mark, "undefined");
    }
    // The sandboxed frame (opaque origin) cannot touch the app document at all.
    assert.ok(result.some((r) => r.parentDoc === false));
  });

  await t.test("confirm() answers only after the user's choice", async () => {
    await p.exec("setTimeout(() => { window.__confirmed = confirm('Delete the project?'); }, 0)");
    const text = await waitFor(() => p.cmd("GET", "/alert/text").catch(() => null), { what: "the dialog" });
    assert.equal(text, "Delete the project?");
    await p.cmd("POST", "/alert/dismiss", {});
    await waitFor(() => p.exec("return window.__confirmed === false"));
    await p.exec("setTimeout(() => { window.__confirmed = confirm('Really?'); }, 0)");
    await waitFor(() => p.cmd("GET", "/alert/text").catch(() => null));
    await p.cmd("POST", "/alert/accept", {});
    await waitFor(() => p.exec("return window.__confirmed === true"));
  });

  await t.test("closing the window exits with status 0", async () => {
    assert.equal(await p.close(), 0);
  });
});
