// A server whose one tool has a 5 MB description, in the real window: the
// canvas and the Tools list show the start of it, the tool's own page the
// whole of it on demand, the traffic log a capped copy with its size, and the
// window stays usable afterwards: Add Server opens and a second server
// connects and lists its tools.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui, xpathText } from "./lib/ui.mjs";

const large = join(repo, "tests/fixtures/mcp/large-description-server.mjs");
const small = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const BYTES = 5 * 1024 * 1024;
const START = "Starts with a sentence. lorem ipsum";

test("a 5 MB tool description is listed and the window stays usable", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const open = (label) => ui.click(`//nav//a[span[normalize-space(.)=${xpathText(label)}]]`, { xpath: true });
  const connected = (name) =>
    waitFor(
      async () =>
        (await ui.text('[data-testid="switcher-label"]')) === name && (await ui.text('[data-testid="connection-status"]')) === "Connected",
      { what: `the ${name} connection`, timeout: 60000 },
    );

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAddServer();
  await ui.addOtherProject({ name: "Large", command: `node ${large} --bytes ${BYTES}` });
  await connected("Large");

  // The canvas card holds the start of the description, not all of it.
  const card = '[data-screen="/"] [data-node-id="tool-describe_at_length"] p';
  const cardText = await waitFor(() => ui.text(card), { what: "the tool's card", timeout: 120000 });
  assert.ok(cardText.startsWith(START), cardText.slice(0, 80));
  assert.ok(cardText.length <= 301 && cardText.endsWith("…"), `the card holds ${cardText.length} characters`);

  // The traffic log keeps a capped copy of the answer, with its whole size (made once the page is idle).
  const kept = await waitFor(
    () =>
      p.exec(`const e = window.__quilloryTraffic.getState().entries
          .filter((x) => x.method === "tools/list" && x.direction === "response").at(-1);
        return e && e.result?.capped === true && { size: e.result.size, kept: e.result.text.length };`),
    { what: "the capped copy in the traffic log", timeout: 30000 },
  );
  assert.ok(kept.size > BYTES && kept.size < BYTES + 1024, `size ${kept.size}`);
  assert.ok(kept.kept <= 256 * 1024 + 1, `kept ${kept.kept}`);

  await open("Tools");
  const row = '[data-screen="/tools"] [data-tool="describe_at_length"]';
  const rowText = await waitFor(() => ui.text(`${row} p`), { what: "the tool's row", timeout: 120000 });
  assert.ok(rowText.startsWith(START) && rowText.length <= 301, `the row holds ${rowText.length} characters`);

  // The tool's own page: the start, then the whole description when asked.
  await ui.click(row);
  await waitFor(async () => (await ui.text('[data-testid="selected-tool"]')) === "describe_at_length", { what: "the tool's page" });
  const pane = '[data-testid="left-pane"]';
  assert.ok((await ui.text(`${pane} p`)).length <= 5001);
  await ui.clickButton("Show all (5.0 MiB)");
  await waitFor(async () => (await p.exec(`return document.querySelector('${pane} p').textContent.length`)) === BYTES, {
    what: "the whole description",
    timeout: 120000,
  });
  await ui.clickButton("Show less");
  await ui.clickButton("← Back to Tools");

  // Still usable: Add Server opens and a second server connects and lists its tools.
  await ui.clickButton("Add / Manage Projects");
  await ui.clickButton("Add New Project");
  await ui.addOtherProject({ name: "Small", command: `node ${small} --quiet` });
  await connected("Small");
  await open("Tools");
  await ui.find('[data-screen="/tools"] [data-tool="echo"]', { timeout: 60000 });
});
