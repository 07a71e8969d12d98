// A server that pages its lists shows every item, in the window at its
// smallest: 60 tools in pages of 20, 75 resources in pages of 25 (and 6
// templates in pages of 2), 30 prompts in pages of 10, the last of each
// reached at the end of its list and opened. A server whose cursor
// repeats shows the pages it gave and says so once in the screen's failure line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui, xpathText } from "./lib/ui.mjs";
import { minimumSize, screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const server = join(repo, "tests/fixtures/mcp/paged-lists-server.mjs");

test("lists in pages in the real window", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const open = (label) =>
    label === "Home" ? ui.click('a[href="/"]') : ui.click(`//nav//a[span[normalize-space(.)=${xpathText(label)}]]`, { xpath: true });
  const count = (testid, what, expected) =>
    waitFor(async () => (await ui.text(`[data-testid="${testid}"]`)) === expected, { what: `${what} to read ${expected}`, timeout: 30000 });
  // Scrolls the list as a user's wheel does, until the row is drawn (the lists draw the rows in view).
  const scrollTo = async (list, row) => {
    await waitFor(
      () =>
        p.exec(
          `const [list, row] = arguments;
           const pane = [...document.querySelectorAll('[data-testid="' + list + '"] .overflow-auto')].pop();
           pane.scrollTop = pane.scrollHeight;
           return !!document.querySelector(row);`,
          [list, row],
        ),
      { what: `${row} in view` },
    );
  };
  const failureLine = () => ui.text('[data-testid="list-error"]');

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  const rect = await shrinkToMinimum(p);
  assert.deepEqual([rect.width, rect.height], [minimumSize().width, minimumSize().height]);

  await t.test("every page of every list is shown and reachable", async () => {
    await ui.addServerTab({ name: "Paged", command: `node ${server}` });
    // The canvas counts every tool too: past its limit, it names them all.
    await open("Home");
    await ui.find(`//strong[normalize-space(.)="60 tools"]`, { xpath: true, timeout: 30000 });

    await open("Tools");
    await count("tool-count", "the tool count", "60");
    await scrollTo("tool-list", '[data-tool="tool_60"]');
    assert.equal(await failureLine(), null);
    await screenshot(p, "paged-tools");
    await ui.click('[data-screen="/tools"] [data-tool="tool_60"]');
    await waitFor(async () => (await ui.text('[data-testid="selected-tool"]')) === "tool_60", { what: "the last tool's form" });
    await ui.clickButton("Execute Tool");
    await waitFor(async () => (await ui.text('[data-testid="result-json"]'))?.includes("called tool_60"), { what: "the last tool's result" });

    await open("Resources");
    await count("resource-count", "the resource count", "81 ITEMS");
    await scrollTo("resource-list", '[data-resource="paged://template/6/{id}"]');
    await screenshot(p, "paged-resources");
    // The last page's last resource, found by its name and read.
    await ui.type('[data-screen="/resources"] input[placeholder="Search resources..."]', "resource_75");
    await ui.click('[data-resource="paged://resource/75"] button');
    await waitFor(async () => (await ui.text('[data-testid="resource-code"]'))?.includes("content of paged://resource/75"), {
      what: "the last resource's content",
    });
    assert.equal(await failureLine(), null);

    await open("Prompts");
    await count("prompt-count", "the prompt count", "30 ITEMS");
    await scrollTo("prompt-list", '[data-prompt="prompt_30"]');
    await ui.click('[data-prompt="prompt_30"] button');
    await waitFor(async () => (await ui.text('[data-screen="/prompts"] [data-testid="detail-name"]'))?.includes("prompt_30"), {
      what: "the last prompt",
    });
    assert.equal(await failureLine(), null);
  });

  await t.test("a cursor that repeats stops with the pages read and says so once", async () => {
    await ui.addServerTab({ name: "Looping", command: `node ${server} --repeat` });
    const said = (method) => new RegExp(`^Failed to load .+: The server's ${method.replace("/", "\\/")} repeats a cursor: showing the 2 pages read`);

    await open("Tools");
    await count("tool-count", "the tool count", "40");
    const tools = await waitFor(failureLine, { what: "the tools' failure line" });
    assert.match(tools, said("tools/list"));
    assert.equal(tools.split("repeats a cursor").length - 1, 1, tools);
    assert.equal(await p.exec(`return document.querySelectorAll('[data-testid="list-error"]').length`), 1);
    await screenshot(p, "repeating-cursor-tools");
    await scrollTo("tool-list", '[data-tool="tool_40"]');

    await open("Resources");
    await count("resource-count", "the resource count", "54 ITEMS");
    const resources = await waitFor(failureLine, { what: "the resources' failure line" });
    assert.match(resources, said("resources/list"));
    assert.match(resources, /\n.+: The server's resources\/templates\/list repeats a cursor: showing the 2 pages read$/);
    assert.equal(resources.split("repeats a cursor").length - 1, 2, resources);
    await screenshot(p, "repeating-cursor-resources");

    await open("Prompts");
    await count("prompt-count", "the prompt count", "20 ITEMS");
    assert.match(await waitFor(failureLine, { what: "the prompts' failure line" }), said("prompts/list"));
  });
});
