// A tool's arguments reach the server in the order of its form, which is its
// schema's: the server answers the request line as it arrived, and the result
// panel shows it. The schema's order (path, line, dryRun, after) is no sorted one.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";

const server = join(repo, "tests/fixtures/mcp/ordered-server.mjs");

test("a tool call leaves in its form's order", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.addServerTab({ name: "Wire", command: `node ${server} stdio --form` });
  await ui.pickTool("write_note");
  const fields = await p.exec(`return [...document.querySelectorAll('[data-testid="tool-form"] [id^="arg-"]')].map((e) => e.id)`);
  assert.deepEqual(fields, ["arg-path", "arg-line", "arg-dryRun", "arg-after"]);
  await ui.type("#arg-path", "notes.txt");
  await ui.type("#arg-line", "3");
  await ui.click("#arg-dryRun");
  await ui.type("#arg-after", "intro");
  await ui.clickButton("Execute Tool");

  const shown = await waitFor(
    async () => (await ui.text('[data-testid="result-panel"]'))?.includes("Status: Success") && ui.text('[data-testid="result-json"]'),
    { what: "the write_note result" },
  );
  const wire = JSON.parse(shown).content[0].text;
  assert.ok(wire.includes(`"params":{"name":"write_note","arguments":{"path":"notes.txt","line":3,"dryRun":true,"after":"intro"}}`), wire);
});
