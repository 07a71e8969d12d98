// What a new user meets when servers misbehave: two servers' traffic stays on
// its own tab in the logs, a stdio server killed under the user turns its tab
// to disconnected by itself with the reason and comes back on retry, a tool's own error
// result reads as an error, a refused port names its cause, and lists that
// are refused or never answered show why instead of an empty list.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { freePort, isRunning, Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui, xpathText } from "./lib/ui.mjs";

const fixtures = join(repo, "tests/fixtures/mcp");
const STDIO = "Stdio Fixture";
const HTTP = "Http Fixture";
const FAULTS = "Faults";

test("servers that fail, as a new user meets them", async (t) => {
  const http = await startHttpFixture(join(fixtures, "http-server.mjs"));
  t.after(() => http.stop());
  const lists = await startHttpFixture(join(fixtures, "http-list-faults-server.mjs"));
  t.after(() => lists.stop());
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  const label = () => ui.text('[data-testid="switcher-label"]');
  const status = () => ui.text('[data-testid="connection-status"]');
  const open = (item) => ui.click(`//nav//a[span[normalize-space(.)=${xpathText(item)}]]`, { xpath: true });
  const addFromSwitcher = async (server) => {
    await ui.clickButton("Add / Manage Projects");
    await ui.clickButton("Add New Project");
    await ui.addOtherProject(server);
    await waitFor(async () => (await label()) === server.name, { what: `the ${server.name} tab` });
  };
  const connected = (name) => waitFor(async () => (await status()) === "Connected", { what: `${name} connected`, timeout: 30000 });
  const switchTo = async (name) => {
    await ui.click('[data-testid="switcher-trigger"]');
    await ui.click(`//div[@role="dialog"]//span[@data-testid="switcher-row-name" and normalize-space(.)=${xpathText(name)}]`, { xpath: true });
    await waitFor(async () => (await label()) === name, { what: `the switch to ${name}` });
  };
  const closeWindow = () => ui.click('//div[@role="dialog" and @aria-label="Select Project"]//button[@aria-label="Close"]', { xpath: true });
  const tools = () => p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.dataset.tool)`);
  const runTool = async (name, args = {}) => {
    await waitFor(async () => (await tools()).includes(name), { what: `the tool ${name}` });
    // Choosing the tool clears the last result, so the one read below is this run's.
    await ui.click(`[data-screen="/tools"] [data-tool="${name}"]`);
    for (const [field, value] of Object.entries(args)) await ui.type(`#arg-${field}`, value);
    await ui.clickButton("Execute Tool");
    const json = await waitFor(() => ui.text('[data-testid="result-json"]'), { what: `the result of ${name}`, timeout: 40000 });
    const panel = await ui.text('[data-testid="result-panel"]');
    return { json: JSON.parse(json), status: /Status: (Success|Error)/.exec(panel)?.[1] };
  };

  await t.test("two servers' traffic stays on its own tab in the logs", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await ui.openAddServer();
    await ui.addOtherProject({ name: STDIO, command: `node ${join(fixtures, "stdio-server.mjs")} --quiet` });
    await connected(STDIO);
    await open("Tools");
    await waitFor(async () => (await tools()).includes("get_env"), { what: "the stdio tools" });
    await addFromSwitcher({ name: HTTP, url: `http://127.0.0.1:${http.port}/mcp` });
    await connected(HTTP);
    await waitFor(async () => (await tools()).includes("add") && !(await tools()).includes("get_env"), { what: "the HTTP tools" });

    const rows = () =>
      p.exec(`return [...document.querySelectorAll('[data-testid="log-row"][data-source="traffic"]')].map((row) => row.textContent)`);
    await open("Logs");
    // The HTTP tab: its own list call and its own handshake, none of the stdio server's.
    const httpRows = await waitFor(async () => {
      const r = await rows();
      return r.some((text) => text.includes("tools/list")) && r;
    }, { what: "the HTTP server's traffic" });
    assert.equal(httpRows.filter((text) => text.startsWith("req →initialize")).length, 1, httpRows.join("\n"));

    await switchTo(STDIO);
    const stdioRows = await waitFor(async () => {
      const r = await rows();
      return r.some((text) => text.includes("initialize")) && r;
    }, { what: "the stdio server's traffic" });
    for (const text of stdioRows) {
      assert.ok(text.includes(STDIO) && !text.includes(HTTP), text);
    }
  });

  let firstPid;
  await t.test("a tool result marked isError reads as an error", async () => {
    await addFromSwitcher({ name: FAULTS, command: `node ${join(fixtures, "stdio-faults-server.mjs")}` });
    await connected(FAULTS);
    await open("Tools");
    const looked = await runTool("lookup", { city: "Atlantis" });
    assert.equal(looked.status, "Error");
    assert.equal(looked.json.isError, true);
    assert.equal(looked.json.content[0].text, "city not found: Atlantis");
    await ui.clickButton("← Back to Tools");
    const who = await runTool("whoami");
    assert.equal(who.status, "Success");
    firstPid = Number(who.json.content[0].text);
    assert.ok(firstPid > 0 && isRunning(firstPid), String(firstPid));
  });

  await t.test("a stdio server killed by pid turns its tab to disconnected with the reason; retry brings it back", async () => {
    process.kill(firstPid, "SIGKILL");
    await waitFor(() => !isRunning(firstPid), { what: "the server to die" });
    // The native side announces the end: no call is needed for the tab to learn it.
    await waitFor(async () => (await status()) === "Disconnected", { what: "the tab to turn disconnected" });

    await ui.click('[data-testid="switcher-trigger"]');
    const row = `//div[@role="dialog"]//li[.//span[@data-testid="switcher-row-name" and normalize-space(.)=${xpathText(FAULTS)}]]`;
    const shown = await p.exec(
      `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
         .querySelector('[data-testid="switcher-row-error"]')?.textContent ?? null`,
      [row],
    );
    assert.equal(shown, "Error: MCP server process exited (killed by signal 9)");
    await ui.click(`${row}//button[@aria-label="Retry connection"]`, { xpath: true });
    await connected(FAULTS);
    await closeWindow();
    const who = await runTool("whoami");
    const secondPid = Number(who.json.content[0].text);
    assert.equal(who.status, "Success");
    assert.notEqual(secondPid, firstPid);
    assert.ok(isRunning(secondPid));
  });

  await t.test("a refused port shows both transports' causes beneath Connection failed", async (st) => {
    const port = await freePort();
    await addFromSwitcher({ name: "Refused", url: `http://127.0.0.1:${port}/mcp` });
    await ui.click('[data-testid="switcher-trigger"]');
    const error = await waitFor(
      () =>
        p.exec(`const row = [...document.querySelectorAll('[data-testid="switcher-row"]')]
                  .find((r) => r.querySelector('[data-testid="switcher-row-name"]').textContent === "Refused");
                const e = row && row.querySelector('[data-testid="switcher-row-error"]');
                return e ? [...e.children].map((line) => line.textContent) : null;`),
      { what: "the connection error", timeout: 30000 },
    );
    // Both transports' causes, streamable HTTP first.
    assert.equal(error[0], "Error: Connection failed");
    assert.equal(error.length, 3, JSON.stringify(error));
    assert.match(error[1], /^Streamable HTTP: .*(connect|refused)/i);
    assert.equal(error[2], "SSE: SSE connection closed before sending endpoint");
    st.diagnostic(`cause: ${error[1]}`);
    await closeWindow();
  });

  const listError = (what) =>
    waitFor(() => ui.text(`[data-screen="${what}"] [data-testid="list-error"]`), { what: `the ${what} list error`, timeout: 45000 });

  await t.test("a list refused with 401 shows the server's status and text on every list screen", async () => {
    await addFromSwitcher({ name: "Refusing", url: `http://127.0.0.1:${lists.port}/unauthorized` });
    await connected("Refusing");
    for (const [item, route] of [
      ["Tools", "/tools"],
      ["Resources", "/resources"],
      ["Prompts", "/prompts"],
    ]) {
      await open(item);
      const shown = await listError(route);
      assert.match(shown, new RegExp(`Failed to load ${item.toLowerCase()}`));
      assert.match(shown, /HTTP 401: token expired/);
    }
    assert.doesNotMatch(await ui.text('[data-screen="/prompts"]'), /No prompts available/);
  });

  await t.test("a list that is never answered shows the timeout", async (st) => {
    await addFromSwitcher({ name: "Silent", url: `http://127.0.0.1:${lists.port}/silent` });
    await connected("Silent");
    await open("Tools");
    const shown = await listError("/tools");
    assert.match(shown, /Failed to load tools/);
    assert.match(shown, /time/i);
    st.diagnostic(`timeout: ${shown}`);
    assert.equal(await status(), "Connected");
  });
});
