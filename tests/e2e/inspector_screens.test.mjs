// The resources, prompts, logs and health screens in the real window, as a new
// user clicks through them: one stdio server is added, its resources are read
// and a template filled, a prompt runs with an argument, the logs screen shows
// the server's lines and that traffic and filters them, and the health screen
// shows the server's checks. An HTTP server then turns the logs screen into
// its traffic-only form.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui, xpathText } from "./lib/ui.mjs";

const stdioFixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const httpFixture = join(repo, "tests/fixtures/mcp/http-server.mjs");
const NAME = "Screens Fixture";

test("the inspector screens against a real server", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const rows = (screen, selector) =>
    p.exec(`return [...document.querySelectorAll(arguments[0])].map((el) => el.textContent)`, [`[data-screen="${screen}"] ${selector}`]);
  const open = (label) => ui.click(`//nav//a[span[normalize-space(.)=${xpathText(label)}]]`, { xpath: true });
  const choose = (label, value) => ui.click(`[data-screen="/logs"] select[aria-label="${label}"] option[value="${value}"]`);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAddServer();
  await ui.addOtherProject({ name: NAME, command: `node ${stdioFixture} --templates` });
  await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
    what: "the connection",
    timeout: 30000,
  });

  await t.test("resources: the list, a read, and a filled template", async () => {
    await open("Resources");
    const code = () => ui.text('[data-screen="/resources"] [data-testid="resource-code"]');
    // The first resource is selected and read without a click.
    await waitFor(async () => (await code())?.includes("fixture readme"), { what: "the first resource's content" });
    assert.equal(await ui.text('[data-testid="resource-count"]'), "3 ITEMS");
    const listed = await p.exec(`return [...document.querySelectorAll('[data-resource]')].map((row) => ({
      uri: row.dataset.resource,
      badge: row.querySelector('[data-testid="type-badge"]').textContent,
      args: row.querySelector('[data-testid="arg-count"]').textContent }))`);
    assert.deepEqual(listed, [
      { uri: "fixture://readme", badge: "PLAIN", args: "res • 0 args" },
      { uri: "health://checks", badge: "JSON", args: "res • 0 args" },
      { uri: "fixture://files/{dir}/{name}", badge: "PLAIN", args: "res • 2 args" },
    ]);

    await ui.click('[data-resource="health://checks"] button');
    await waitFor(async () => (await code())?.includes('"status":"degraded"'), { what: "the JSON resource" });
    assert.equal(await p.exec(`return document.querySelector('[data-testid="resource-code"]').dataset.language`), "json");
    assert.equal(await ui.text('[data-testid="detail-uri"]'), "health://checks");

    // A click on the template row selects it and opens its form; nothing is read yet.
    const template = '//li[@data-resource="fixture://files/{dir}/{name}"]';
    await ui.click(`${template}/button[1]`, { xpath: true });
    await ui.find(`${template}//label[normalize-space(.)="dir"]/input[@placeholder="set dir..."]`, { xpath: true });
    assert.match(await ui.text('[data-testid="resource-detail"]'), /No content or preview available/);
    const fetch = `${template}//button[normalize-space(.)="Fetch Resource"]`;
    const disabled = () => p.exec(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.disabled`, [fetch]);
    await ui.type(`[data-resource="fixture://files/{dir}/{name}"] input[placeholder="set dir..."]`, "docs");
    assert.equal(await disabled(), true, "one placeholder is still empty");
    await ui.type(`[data-resource="fixture://files/{dir}/{name}"] input[placeholder="set name..."]`, "notes.txt");
    await waitFor(async () => (await disabled()) === false, { what: "the button to enable" });
    await ui.click(fetch, { xpath: true });
    await waitFor(async () => (await code()) === "1file docs/notes.txt", { what: "the filled template's content" });

    await ui.type('[data-screen="/resources"] input[placeholder="Search resources..."]', "nothing like it");
    await ui.find('//*[@data-screen="/resources"]//li[normalize-space(.)="No matches found"]', { xpath: true });
  });

  await t.test("prompts: a prompt runs with its argument and shows its messages", async () => {
    await open("Prompts");
    const row = '//*[@data-screen="/prompts"]//button[.//*[normalize-space(.)="greet"]]';
    await ui.click(row, { xpath: true });
    assert.equal(await ui.text('[data-screen="/prompts"] [data-testid="arg-count"]'), "args • 1");
    const run = '//*[@data-screen="/prompts"]//button[normalize-space(.)="Run Prompt"]';
    const runDisabled = () => p.exec(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.disabled`, [run]);
    await ui.find(run, { xpath: true });
    assert.equal(await runDisabled(), true, "the required argument is empty");
    assert.match(await ui.text('[data-testid="prompt-detail"]'), /System Ready/);
    await ui.typeXpath('//*[@data-screen="/prompts"]//label[contains(normalize-space(.), "name")]//input', "Ada");
    await waitFor(async () => (await runDisabled()) === false, { what: "Run Prompt to enable" });
    await ui.click(run, { xpath: true });
    const messages = await waitFor(
      async () => {
        const found = await rows("/prompts", '[data-testid="prompt-message"]');
        return found.length === 1 && found;
      },
      { what: "the prompt's messages" },
    );
    assert.deepEqual(messages, ["userHello, Ada!"]);
    assert.match(await ui.text('[data-testid="prompt-result"]'), /^Execution Results/);
  });

  await t.test("logs: the server's lines and the traffic of those calls, filtered", async () => {
    await open("Logs");
    const shown = () => rows("/logs", '[data-testid="log-row"]');
    // The list draws only the rows near its view: read it scrolled to the top, then to the end.
    const everyRow = () =>
      p.execAsync(`const done = arguments[arguments.length - 1];
        const list = document.querySelector('[data-screen="/logs"] [data-testid="log-list"]');
        const read = () => [...list.querySelectorAll('[data-testid="log-row"]')].map((el) => el.textContent);
        const settle = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
        list.scrollTop = 0;
        settle(() => {
          const top = read();
          list.scrollTop = list.scrollHeight;
          settle(() => done([...new Set([...top, ...read()])]));
        });`);
    const all = await waitFor(
      async () => {
        const found = await everyRow();
        return found.some((r) => r.includes("structured hello")) && found.some((r) => r.startsWith("TRAFFIC← resprompts/get")) && found;
      },
      { what: "the server's lines and the traffic" },
    );
    for (const method of ["initialize", "resources/list", "resources/read", "prompts/list", "prompts/get"]) {
      assert.ok(all.some((r) => r.startsWith("TRAFFICreq →" + method)), `${method} request in ${all.join(" | ")}`);
      assert.ok(all.some((r) => r.startsWith("TRAFFIC← res" + method)), `${method} response`);
    }
    assert.ok(all.some((r) => r.startsWith("SERVERWARNthis fixture is for tests only")), all.join(" | "));

    await ui.clickButton("Server Logs", '//*[@data-screen="/logs"]');
    await choose("Level", "debug");
    await waitFor(async () => {
      const r = await shown();
      return r.length === 1 && r[0].startsWith("DEBUGstructured hello");
    }, { what: "the debug line alone" });
    assert.equal(await p.exec(`return document.querySelector('[data-screen="/logs"] select[aria-label="Direction"]')`), null);

    // The level filter leaves traffic alone; the direction filter leaves server lines alone.
    await ui.clickButton("All", '//*[@data-screen="/logs"]');
    await choose("Direction", "request");
    const mixed = await waitFor(async () => {
      const r = await shown();
      return r.every((row) => !row.startsWith("TRAFFIC← res")) && r;
    }, { what: "the responses to go" });
    assert.deepEqual(mixed.filter((row) => row.startsWith("SERVER")).map((row) => row.slice(0, 27)), ["SERVERDEBUGstructured hello"]);
    assert.ok(mixed.some((row) => row.startsWith("TRAFFICreq →prompts/get")));
    await ui.type('[data-screen="/logs"] input[placeholder="Search logs..."]', "greet");
    await waitFor(async () => {
      const r = await shown();
      return r.length === 1 && r[0].startsWith("TRAFFICreq →prompts/get");
    }, { what: "the prompt request found by its params" });

    await ui.clickButton("Traffic", '//*[@data-screen="/logs"]');
    await choose("Direction", "response");
    await ui.type('[data-screen="/logs"] input[placeholder="Search logs..."]', "Ada");
    await waitFor(async () => {
      const r = await shown();
      return r.length === 1 && r[0].startsWith("← resprompts/get");
    }, { what: "the prompt's response found by its result" });
    await ui.click('[data-screen="/logs"] [data-testid="log-row"] [role="button"]');
    assert.match(await ui.text('[data-testid="block-result"]'), /"text": "Hello, Ada!"/);

    // "Copy all logs" copies what the filters show, as JSON.
    await ui.click('[data-screen="/logs"] button[aria-label="Copy all logs"]');
    const copied = await waitFor(
      () => p.execAsync(`const done = arguments[arguments.length - 1]; navigator.clipboard.readText().then(done, () => done(""))`),
      { what: "the copied logs" },
    );
    assert.deepEqual(
      JSON.parse(copied).map((e) => [e.source, e.method, e.direction, e.result.messages[0].content.text]),
      [["traffic", "prompts/get", "response", "Hello, Ada!"]],
    );

    // Cleared lines never come back; lines made afterwards do.
    await ui.click('[data-screen="/logs"] button[aria-label="Clear all logs"]');
    await waitFor(async () => (await ui.text('[data-testid="server-count"]')) === "Server: 0", { what: "the clear" });
    assert.equal(await ui.text('[data-testid="traffic-count"]'), "Traffic: 0");
  });

  await t.test("health: the server's checks and its overall state", async () => {
    await open("Health");
    await waitFor(async () => (await ui.text('[data-testid="overall-status"]')) === "Degraded", { what: "the overall state" });
    assert.match(await ui.text('[data-testid="health-summary"]'), /2 health checks configured/);
    const cards = await rows("/health", '[data-testid="health-check"]');
    assert.deepEqual(cards, ["DatabaseupConnectedDetailslatencyMs: 3", "CachedegradedSlow answers"]);
  });

  await t.test("logs after the clear: only what came later", async () => {
    await open("Logs");
    await waitFor(async () => (await rows("/logs", '[data-testid="log-row"]')).some((r) => r.startsWith("TRAFFICreq →resources/read")), {
      what: "the health screen's read",
    });
    assert.equal(await ui.text('[data-testid="server-count"]'), "Server: 0");
    assert.ok(!(await rows("/logs", '[data-testid="log-row"]')).some((r) => r.includes("prompts/get")));
  });

  await t.test("an HTTP server's logs screen shows its traffic only", async () => {
    const http = await startHttpFixture(httpFixture);
    t.after(() => http.stop());
    await ui.clickButton("Add / Manage Projects");
    await ui.clickButton("Add New Project");
    await ui.addOtherProject({ name: "Http Screens", url: `http://127.0.0.1:${http.port}/mcp` });
    await waitFor(async () => (await ui.text('[data-testid="switcher-label"]')) === "Http Screens", { what: "the HTTP tab" });
    await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
      what: "the HTTP connection",
      timeout: 30000,
    });
    await open("Logs");
    await ui.find('[data-testid="http-banner"]');
    assert.equal(await ui.text('[data-testid="connection-type"]'), "http");
    assert.deepEqual(await rows("/logs", '[role="tab"][aria-selected="true"]'), ["Traffic"]);
    assert.deepEqual(await rows("/logs", '[role="tab"]'), ["Traffic"]);
    // Every row is an exchange, so none carries a source badge; the native
    // connect's handshake is among them, and the counters count this tab only.
    const exchanges = await rows("/logs", '[data-testid="log-row"]');
    assert.ok(exchanges.every((r) => r.startsWith("req →") || r.startsWith("← res")));
    assert.ok(exchanges.some((r) => r.startsWith("req →initialize")) && exchanges.some((r) => r.startsWith("← resinitialize")), exchanges.join("\n"));
    const [traffic, showing] = await p.exec(
      `return ["traffic-count", "shown-count"].map((id) => Number(document.querySelector('[data-testid="' + id + '"]').textContent.replace(/^\\D+/, "")))`,
    );
    assert.ok(traffic >= 2 && showing === traffic, `Traffic: ${traffic}, Showing: ${showing}`);
    for (const hidden of ['button[aria-label="Pause server log streaming"]', '[data-testid="server-count"]', 'select[aria-label="Level"]']) {
      assert.equal(await p.exec(`return document.querySelector(arguments[0])`, [`[data-screen="/logs"] ${hidden}`]), null, hidden);
    }

    // Switching tabs while the screen stays open: "All" chosen on the stdio
    // project cannot linger on the HTTP one, where that tab does not exist.
    const switchTo = async (name) => {
      await ui.click('[data-testid="switcher-trigger"]');
      await ui.click(`//div[@role="dialog"]//span[@data-testid="switcher-row-name" and normalize-space(.)="${name}"]`, { xpath: true });
      await waitFor(async () => (await ui.text('[data-testid="switcher-label"]')) === name, { what: `the switch to ${name}` });
    };
    await switchTo(NAME);
    await ui.clickButton("All", '//*[@data-screen="/logs"]');
    await switchTo("Http Screens");
    await ui.find('[data-testid="http-banner"]');
    assert.deepEqual(await rows("/logs", '[role="tab"][aria-selected="true"]'), ["Traffic"]);
  });
});
