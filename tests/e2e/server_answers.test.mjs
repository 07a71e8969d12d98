// What a server says reaches the screens as it said it: the filesystem
// server's edit_file form stands in its schema's order and a result keeps the
// server's member order; a tool description holding half an emoji still
// lists; a server that cannot start shows its own cause on the Connection
// Failed screen and in the switcher; an HTTP address that nothing answers
// names both transports' causes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui, xpathText } from "./lib/ui.mjs";
import { screenshot } from "./lib/window-size.mjs";

const peer = (name) => join(repo, "tests/fixtures/node_modules/@modelcontextprotocol", name, "dist/index.js");
const fixture = (name) => join(repo, "tests/fixtures/mcp", name);

/** A loopback port that nothing listens on. */
const closedPort = () =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

test("server answers and causes in the real window", async (t) => {
  const dir = mkdtempSync(join(tmpdir(), "quillory-answers-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, "a.txt"), "alpha\n");

  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const picture = (name) => screenshot(p, name);
  const open = (label) =>
    label === "Home" ? ui.click('a[href="/"]') : ui.click(`//nav//a[span[normalize-space(.)=${xpathText(label)}]]`, { xpath: true });
  const add = (name, details) => ui.addServer({ name, ...details });
  const connected = (name) => ui.statusBecomes("Connected", { what: `the ${name} connection` });
  const pick = (tool) => ui.pickTool(tool);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();

  await t.test("filesystem: edit_file's fields in the schema's order, a result in the server's order", async () => {
    await add("Files", { command: `node ${peer("server-filesystem")} ${dir}` });
    await connected("Files");
    await pick("edit_file");
    const fields = await p.exec(`return [...document.querySelectorAll('[data-testid="tool-form"] [id^="arg-"]')].map((e) => e.id)`);
    assert.deepEqual(fields, ["arg-path", "arg-edits", "arg-dryRun"]);

    await pick("get_file_info");
    await ui.type("#arg-path", join(dir, "a.txt"));
    await ui.clickButton("Execute Tool");
    const shown = await waitFor(
      async () => (await ui.text('[data-testid="result-panel"]'))?.includes("Status: Success") && ui.text('[data-testid="result-json"]'),
      { what: "the get_file_info result" },
    );
    // The server writes each content item as type, then text: sorted keys would turn them round.
    const item = JSON.parse(shown).content[0];
    assert.deepEqual(Object.keys(item), ["type", "text"]);
    assert.ok(shown.indexOf('"type"') < shown.indexOf('"text"'), shown);
  });

  await t.test("a tool description with a lone surrogate still lists, mended", async () => {
    await add("Halves", { command: `node ${fixture("ordered-server.mjs")} stdio` });
    await connected("Halves");
    await open("Tools");
    const listed = await waitFor(
      async () => {
        const names = await p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((e) => e.dataset.tool)`);
        return names.length === 3 && names;
      },
      { what: "three tools" },
    );
    assert.deepEqual(listed, ["half", "low", "whole"]);
    const text = await ui.text('[data-screen="/tools"] [data-tool="half"]');
    assert.ok(text.includes("cut \uFFFD here"), text);
  });

  await t.test("a server that exits at start shows its own cause at once, after one attempt", async () => {
    const started = Date.now();
    await add("Broken", { command: `node ${fixture("cause-then-exit.mjs")}` });
    await open("Home");
    const stderr = await waitFor(() => ui.text('[data-testid="server-stderr"]'), { what: "the server's cause", timeout: 60000 });
    t.diagnostic(`the cause showed ${Date.now() - started} ms after Add`);
    assert.ok(stderr.includes("Error: Cannot find module 'left-pad'"), stderr);
    assert.ok(stderr.startsWith("node:internal/modules/cjs/loader:1228\n  throw err;"), stderr);
    // No attempt follows the exit: the message counts one, and so does the traffic log below.
    const message = await ui.text('[data-testid="connection-error-message"]');
    assert.match(message, /^Failed to connect to STDIO server after 1 attempt: .*MCP server process exited \(exit status 1\)$/);
    assert.ok(await ui.find(`//h2[normalize-space(.)="Connection Failed"]`, { xpath: true }));

    // The window at its smallest: the block scrolls within the screen.
    const { minWidth, minHeight } = JSON.parse(readFileSync(join(repo, "config/app.json"), "utf8")).windows[0];
    await p.cmd("POST", "/window/rect", { width: minWidth, height: minHeight });
    await waitFor(async () => (await p.exec("return window.innerWidth")) <= minWidth, { what: "the small window" });
    const fits = await p.exec(`const r = document.querySelector('[data-testid="server-stderr"]').getBoundingClientRect();
      return r.right <= window.innerWidth && r.bottom <= window.innerHeight`);
    assert.ok(fits, "the standard-error block stands inside the window");
    await picture("connection-failed");

    // The switcher's row names it too.
    await ui.clickButton("Add / Manage Projects");
    const row = await waitFor(
      () => p.exec(`const e = document.querySelector('[data-testid="switcher-row-error"] [data-testid="server-stderr"]'); return e && e.textContent`),
      { what: "the switcher's cause" },
    );
    assert.ok(row.includes("Error: Cannot find module 'left-pad'"), row);
    await picture("switcher-failed");
    await p.exec(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))`);
    await waitFor(() => p.exec(`return !document.querySelector('[role="dialog"][aria-label="Select Project"]')`), { what: "the switcher to close" });

    // The tab's traffic: the one initialize, refused with the exit, and nothing after it.
    await open("Logs");
    await ui.clickButton("Traffic", '//*[@data-screen="/logs"]');
    // Each row as its direction and method.
    const rows = await waitFor(async () => {
      const shown = await p.exec(`return [...document.querySelectorAll('[data-screen="/logs"] [data-testid="log-row"] [role="button"]')]
        .map((row) => [...row.children].slice(0, 2).map((part) => part.textContent).join(" "))`);
      return shown.length > 0 && shown;
    }, { what: "the failed tab's traffic" });
    assert.deepEqual(rows, ["req → initialize"]);
  });

  await t.test("an HTTP address nothing answers names both transports' causes", async () => {
    const port = await closedPort();
    await add("Nowhere", { url: `http://127.0.0.1:${port}/mcp` });
    await open("Home");
    const message = await waitFor(() => ui.text('[data-testid="connection-error-message"]'), { what: "the HTTP failure", timeout: 40000 });
    assert.match(message, /^Connection failed\nStreamable HTTP: .+\nSSE: SSE connection closed before sending endpoint$/);
  });
});
