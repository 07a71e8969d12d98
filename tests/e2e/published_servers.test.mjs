// The inspector screens against published MCP servers, as a new user adds them
// one after another: the filesystem server reads two files through a list
// argument, the memory server keeps an entity created through a list of
// objects, and the reference server's resource templates are listed and one is
// read with its placeholder filled. The canvas draws the filesystem server's
// many tools without two cards on top of each other.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui, xpathText } from "./lib/ui.mjs";

const peer = (name) => join(repo, "tests/fixtures/node_modules/@modelcontextprotocol", name, "dist/index.js");

test("published servers in the real window", async (t) => {
  const dir = mkdtempSync(join(tmpdir(), "quillory-peers-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, "a.txt"), "alpha contents");
  writeFileSync(join(dir, "b.txt"), "beta contents");

  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const open = (label) => ui.click(`//nav//a[span[normalize-space(.)=${xpathText(label)}]]`, { xpath: true });

  const add = (name, command, env) => ui.addServerTab({ name, command, env });

  /** Runs a tool from the tools screen with JSON typed into its fields; answers the result's JSON text. */
  const pick = (tool) => ui.pickTool(tool);
  const run = async (tool, fields) => {
    await pick(tool);
    for (const [name, text] of Object.entries(fields)) await ui.type(`textarea#arg-${name}`, text);
    await ui.clickButton("Execute Tool");
    return waitFor(
      async () => {
        const panel = await ui.text('[data-testid="result-panel"]');
        return panel?.includes("Status: Success") && ui.text('[data-testid="result-json"]');
      },
      { what: `the ${tool} result` },
    );
  };
  const texts = (json) => JSON.parse(json).content.map((item) => item.text).join("\n");

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();

  await t.test("filesystem: read_multiple_files takes a list of paths", async () => {
    await add("Files", `node ${peer("server-filesystem")} ${dir}`);
    // Text that is not a list is refused under its field, and nothing is sent.
    await pick("read_multiple_files");
    await ui.type("textarea#arg-paths", `"${join(dir, "a.txt")}"`);
    await ui.clickButton("Execute Tool");
    await waitFor(async () => (await ui.text('[data-testid="json-error-paths"]')) === "Invalid JSON: expected an array ([...])", {
      what: "the field's fault",
    });
    assert.equal(await ui.text('[data-testid="result-panel"]'), null);

    // The server's own refusal of an empty list is a long text: the narrow result column wraps it.
    await ui.type("textarea#arg-paths", "[]");
    await ui.clickButton("Execute Tool");
    const wrapped = await waitFor(
      () =>
        p.exec(`const el = document.querySelector('[data-testid="result-json"]');
                return el && el.textContent.length > 120 && { text: el.textContent, scroll: el.scrollWidth, width: el.clientWidth };`),
      { what: "the refusal" },
    );
    assert.match(wrapped.text, /paths/);
    assert.ok(wrapped.scroll <= wrapped.width + 1, `${wrapped.scroll} wide in ${wrapped.width}: ${wrapped.text}`);

    const result = await run("read_multiple_files", { paths: JSON.stringify([join(dir, "a.txt"), join(dir, "b.txt")]) });
    const text = texts(result);
    assert.match(text, /alpha contents/);
    assert.match(text, /beta contents/);
  });

  await t.test("canvas: the filesystem server's tools, no card over another", async () => {
    await ui.click('[data-testid="sidebar"] a[href="/"]');
    const cards = () =>
      p.exec(`return [...document.querySelectorAll('[data-screen="/"] .react-flow__node')].map((el) => {
        const r = el.getBoundingClientRect();
        return { id: el.dataset.id, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      })`);
    // The layout settles once the cards are measured.
    await ui.find('[data-screen="/"] [data-layout="settled"]');
    const settled = await cards();
    const tools = settled.filter((b) => b.id.startsWith("tool-") || b.id.startsWith("task-"));
    assert.ok(tools.length > 4, `${tools.length} tools drawn`);
    const overlapping = [];
    settled.forEach((a, i) =>
      settled.slice(i + 1).forEach((b) => {
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) overlapping.push(`${a.id} / ${b.id}`);
      }),
    );
    assert.deepEqual(overlapping, []);
  });

  await t.test("memory: create_entities with a list of objects, then read_graph shows it", async () => {
    await add("Memory", `node ${peer("server-memory")}`, { MEMORY_FILE_PATH: join(dir, "memory.jsonl") });
    const entities = [{ name: "Ada Lovelace", entityType: "person", observations: ["wrote the first program"] }];
    const created = await run("create_entities", { entities: JSON.stringify(entities) });
    assert.match(texts(created), /Ada Lovelace/);
    const graph = JSON.parse(texts(await run("read_graph", {})));
    assert.deepEqual(
      graph.entities.map((e) => [e.name, e.entityType, e.observations]),
      [["Ada Lovelace", "person", ["wrote the first program"]]],
    );
  });

  await t.test("reference server: its templates are listed and one is read with its id filled", async () => {
    await add("Everything", `node ${peer("server-everything")}`);
    await open("Resources");
    const template = "demo://resource/dynamic/text/{resourceId}";
    const row = `[data-resource="${template}"]`;
    await ui.find(row, { timeout: 30000 });
    assert.equal(await ui.text(`${row} [data-testid="arg-count"]`), "res • 1 args");
    assert.ok(await p.exec(`return !!document.querySelector('[data-resource="demo://resource/dynamic/blob/{resourceId}"]')`));
    await ui.click(`${row} button`);
    await ui.type(`${row} input[placeholder="set resourceid..."]`, "7");
    await ui.click(`//li[@data-resource="${template}"]//button[normalize-space(.)="Fetch Resource"]`, { xpath: true });
    const content = await waitFor(
      async () => {
        const code = await ui.text('[data-screen="/resources"] [data-testid="resource-code"]');
        return code?.includes("Resource 7:") && code;
      },
      { what: "the filled template's content" },
    );
    assert.match(content, /Resource 7: This is a plaintext resource/);
  });
});
