// Servers that send more than their answers, as a new user meets them, each
// added through the dialog, its tools listed and a tool run:
// - a server on the official SDK's older SSE transport that pings its client
//   every 300 ms and answers slowly, so the screens' requests overlap on its
//   one stream (the pings answered, its log note in the server log store);
// - a stdio server on the SDK that prints a banner line on its standard
//   output before each answer ("Server warming up... done"), which shows in
//   the program's output only.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui, xpathText } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const sseFixture = join(repo, "tests/fixtures/mcp/sdk-sse-ping.mjs");
const bannerFixture = join(repo, "tests/fixtures/mcp/stdio-banner-server.mjs");

/** A started program with the server added and its tools listed; answers {p, ui, open}. */
async function addAndList(t, server, expected) {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const open = (item) => ui.click(`//nav//a[span[normalize-space(.)=${xpathText(item)}]]`, { xpath: true });
  const tools = () =>
    p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.getAttribute('data-tool'))`);
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAddServer();
  await ui.addOtherProject(server);
  await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
    what: "the connection",
    timeout: 30000,
  });
  await open("Tools");
  await waitFor(async () => {
    const list = await tools();
    return expected.every((name) => list.includes(name));
  }, { what: "the tools list", timeout: 30000 });
  assert.deepEqual((await tools()).sort(), [...expected].sort());
  return { p, ui, open };
}

/** Runs `tool` with one text argument from the Tools screen; answers the result's text. */
async function run(p, ui, tool, text) {
  await ui.click(`[data-screen="/tools"] [data-tool="${tool}"]`);
  await ui.type("#arg-text", text);
  await ui.clickButton("Execute Tool");
  await waitFor(() => p.exec(`return document.body.textContent.includes("Status: Success")`), {
    what: "the result",
    timeout: 30000,
  });
  return ui.text('[data-testid="result-json"]');
}

test("a legacy SSE server that pings and answers slowly", async (t) => {
  const server = await startHttpFixture(sseFixture, ["400"]);
  t.after(() => server.stop());
  const pings = async () => (await fetch(`http://127.0.0.1:${server.port}/__pings`)).json();
  const { p, ui } = await addAndList(t, { name: "Pinging SSE Server", url: `http://127.0.0.1:${server.port}/sse` }, [
    "echo",
    "slow_echo",
  ]);
  // The sidebar names the transport the server is reached over, not just its address's scheme.
  assert.equal(await ui.text('[data-testid="connection-transport"]'), "SSE");
  await shrinkToMinimum(p);
  await screenshot(p, "sidebar-sse");

  assert.match(await run(p, ui, "echo", "over the old stream"), /echo: over the old stream/);
  const counted = await waitFor(async () => {
    const c = await pings();
    return c.answered >= 3 && c;
  }, { what: "pings answered", timeout: 20000 });
  assert.equal(counted.failed, 0, JSON.stringify(counted));

  // The Logs screen reads the server log store for stdio tabs only; the note is in it all the same.
  const stored = await waitFor(async () => {
    const [entries] = (await p.invoke("mcp_get_logs", { sinceIndex: 0 })).ok ?? [[]];
    return entries.find((e) => e.message === "sse-ping: called echo");
  }, { what: "the server's log note in the log store", timeout: 20000 });
  assert.equal(stored.level, "info");
});

test("a stdio server that prints a banner before each answer", async (t) => {
  const { p, ui } = await addAndList(t, { name: "Banner Server", command: `${process.execPath} ${bannerFixture}` }, ["echo"]);
  assert.equal(await ui.text('[data-testid="connection-transport"]'), "STDIO");
  assert.match(await run(p, ui, "echo", "past the banner"), /echo: past the banner/);
  assert.ok(!(await p.exec("return document.body.textContent")).includes("Failed to parse response"));
  assert.match(p.output(), /\[MCP RX\] Server warming up\.\.\. done/);
});
