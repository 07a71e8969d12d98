// Connections that hold against the published reference server, as a new
// user meets them: a call the server leaves unanswered holds up no list, the
// server's log notifications reach the Logs screen, a killed server turns its
// tab disconnected by itself, a restarted HTTP server takes the next call, and
// a tab whose connect failed shows none of another tab's tools.
import { test } from "node:test";
import assert from "node:assert/strict";
import { freePort, isRunning, Program, waitFor } from "./lib/program.mjs";
import { descendantsWith, everything, startHttpEverything } from "./lib/everything.mjs";
import { Ui } from "./lib/ui.mjs";

const STDIO = "Everything";
const HTTP = "Everything HTTP";

test("connections hold against the reference server", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  const open = (item) => ui.openScreen(item);
  const status = () => ui.status();
  const connected = (name) => ui.statusBecomes("Connected", { what: `${name} connected` });
  const addFromSwitcher = (server) => ui.addFromSwitcher(server);
  const shown = (route, attribute) =>
    p.exec(`return [...document.querySelectorAll('[data-screen="${route}"] [${attribute}]')].map((el) => el.getAttribute('${attribute}'))`);
  const tools = () => shown("/tools", "data-tool");
  // A call left waiting in the page; its outcome lands in window.__pending[key].
  const callInPage = (key, name, args) =>
    p.exec(
      `window.__pending = window.__pending || {};
       window.__pending[arguments[0]] = null;
       window.__quilloryApi.callTool(arguments[1], arguments[2]).then(
         (result) => (window.__pending[arguments[0]] = { result }),
         (error) => (window.__pending[arguments[0]] = { error: String(error && error.message || error) }));`,
      [key, name, args],
    );

  await t.test("a call the server leaves unanswered holds up no list", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await ui.openAddServer();
    await ui.addOtherProject({ name: STDIO, command: `${everything} stdio` });
    await connected(STDIO);
    await open("Tools");
    await waitFor(async () => (await tools()).includes("trigger-long-running-operation"), { what: "the reference tools", timeout: 30000 });

    await callInPage("long", "trigger-long-running-operation", { duration: 60, steps: 1 });
    await open("Resources");
    // Before, the list came 30 s late behind the unanswered call; the deadline is well below that.
    const started = Date.now();
    await waitFor(async () => (await shown("/resources", "data-resource")).length > 0, {
      what: "the resources list while the call waits",
      timeout: 15000,
    });
    assert.equal(await p.exec("return window.__pending.long"), null, "the long call is still running");
    t.diagnostic(`resources listed after ${Date.now() - started} ms`);
  });

  await t.test("the server's log notifications reach the Logs screen", async () => {
    await callInPage("logging", "toggle-simulated-logging", {});
    await waitFor(() => p.exec("return window.__pending.logging"), { what: "logging switched on" });
    await open("Logs");
    const rows = await waitFor(async () => {
      const texts = await p.exec(`return [...document.querySelectorAll('[data-testid="log-row"][data-source="server"]')].map((row) => row.textContent)`);
      return texts.some((text) => /(level message|level-message)/i.test(text)) && texts;
    }, { what: "a log notification on the Logs screen", timeout: 30000 });
    t.diagnostic(rows.find((text) => /level/i.test(text)));
  });

  await t.test("a killed server turns its tab disconnected by itself, with the cause", async () => {
    const [pid] = descendantsWith(p.driver.pid, "server-everything", "stdio");
    assert.ok(pid > 0 && isRunning(pid), "the stdio server's process");
    process.kill(pid, "SIGKILL");
    const started = Date.now();
    await waitFor(async () => (await status()) === "Disconnected", { what: "the tab to turn disconnected without a click", timeout: 2000 });
    t.diagnostic(`disconnected after ${Date.now() - started} ms`);
    await ui.click('[data-testid="switcher-trigger"]');
    const error = await waitFor(() => ui.text('[data-testid="switcher-row-error"]'), { what: "the cause on the tab" });
    assert.match(error, /MCP server process exited \(killed by signal 9\)/);
    assert.ok(await p.exec(`return [...document.querySelectorAll('button[aria-label="Retry connection"]')].length === 1`));
    await ui.closeSwitcher();
  });

  await t.test("a restarted streamable-HTTP server takes the next call", async (st) => {
    let server = await startHttpEverything();
    const port = server.port;
    st.after(() => server.stop());
    await addFromSwitcher({ name: HTTP, url: `http://127.0.0.1:${port}/mcp` });
    await connected(HTTP);
    await open("Tools");
    await waitFor(async () => (await tools()).includes("echo"), { what: "the HTTP server's tools", timeout: 30000 });

    await server.stop();
    server = await startHttpEverything(port);
    await callInPage("after-restart", "echo", { message: "still here" });
    const outcome = await waitFor(() => p.exec("return window.__pending['after-restart']"), { what: "the call after the restart", timeout: 40000 });
    assert.deepEqual(outcome.error, undefined, JSON.stringify(outcome));
    assert.match(JSON.stringify(outcome.result), /still here/);
    assert.equal(await status(), "Connected");
  });

  await t.test("a tab whose connect failed shows none of another tab's tools", async () => {
    assert.ok((await tools()).includes("echo"));
    const refused = await freePort();
    await addFromSwitcher({ name: "Refused", url: `http://127.0.0.1:${refused}/mcp` });
    await waitFor(async () => (await ui.text('[data-screen="/tools"]'))?.includes("Connection Failed"), { what: "the failed tab", timeout: 40000 });
    // The screens reload their lists 500 ms after a switch: watch well past that.
    const until = Date.now() + 3000;
    while (Date.now() < until) assert.deepEqual(await tools(), []);
  });
});
