// The Tools form against the exact input schemas of published servers, in the
// real window at its smallest size, filled as a new user fills it: unions,
// type arrays, $ref'd booleans, consts, enums inside unions, default-true
// checkboxes, required drop-downs left at their default and whole numbers
// (a fraction, or more digits than a call carries, refused). The fixture
// server checks what arrives against each schema with a JSON Schema validator
// and answers it; the form's layout keeps to its pane, and a result below a
// long form is brought into view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui, xpathText } from "./lib/ui.mjs";
import { minimumSize, screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const server = join(repo, "tests/fixtures/mcp/published-schemas-server.mjs");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

test("the fixture's playwright schemas are those the installed @playwright/mcp lists", async () => {
  const fixtures = join(repo, "tests/fixtures");
  const published = JSON.parse(await readFile(join(fixtures, "mcp/published-schemas.json"), "utf8"));
  const copied = published.servers.find((entry) => entry.package === "@playwright/mcp");
  const installed = JSON.parse(await readFile(join(fixtures, "node_modules/@playwright/mcp/package.json"), "utf8"));
  assert.equal(installed.version, copied.version);
  const { stdout } = await promisify(execFile)(
    process.execPath,
    [join(fixtures, "mcp/list-tools.mjs"), process.execPath, join(fixtures, "node_modules/@playwright/mcp/cli.js"), "--headless"],
    { cwd: fixtures, timeout: 60000 },
  );
  const listed = new Map(JSON.parse(stdout).tools.map((tool) => [tool.name, tool]));
  for (const tool of copied.tools) {
    const { name, description, inputSchema } = listed.get(tool.name) ?? {};
    assert.deepEqual({ name, description, inputSchema }, tool);
  }
});

test("published schemas filled and run in the real window", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  /** How many tools/call requests the page has sent for `tool`. */
  const calls = (tool) =>
    p.exec(
      `return window.__quilloryTraffic.getState().entries
         .filter((e) => e.direction === "request" && e.method === "tools/call" && e.params?.name === arguments[0]).length`,
      [tool],
    );
  /** Executes and answers what the server says arrived: {received, valid, errors}. */
  const execute = async (tool) => {
    const before = await calls(tool);
    await ui.clickButton("Execute Tool");
    await waitFor(async () => (await calls(tool)) > before, { what: `the ${tool} call` });
    const answer = await waitFor(
      async () => {
        const json = await ui.text('[data-testid="result-json"]');
        return json && (await ui.text('[data-testid="result-panel"]'))?.includes("Status:") && JSON.parse(json);
      },
      { what: `the ${tool} result` },
    );
    return JSON.parse(answer.content[0].text);
  };
  /** Execute refused by the form: the field's reason shows and nothing is sent. */
  const refused = async (tool, testId, reason) => {
    await ui.find(`//*[@data-testid=${xpathText(testId)} and normalize-space(.)=${xpathText(reason)}]`, { xpath: true });
    const before = await calls(tool);
    await ui.clickButton("Execute Tool");
    // The browser's own check refuses the submit; give a wrong call time to show.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await calls(tool), before, `${tool} sent despite "${reason}"`);
  };
  const choose = (field, label) => ui.click(`//select[@id=${xpathText(`arg-${field}`)}]/option[normalize-space(.)=${xpathText(label)}]`, { xpath: true });
  const kindOf = (field) => p.exec(`const el = document.getElementById("arg-" + arguments[0]); return el && (el.type || el.tagName.toLowerCase())`, [field]);
  const checked = (field) => p.exec(`return document.getElementById("arg-" + arguments[0]).checked`, [field]);
  /** Whether the tool's pane, or the page, scrolls sideways. */
  const sideways = () =>
    p.exec(`const pane = document.querySelector('[data-testid="left-pane"]');
      return { pane: pane.scrollWidth - pane.clientWidth, page: document.scrollingElement.scrollWidth - window.innerWidth,
               form: Math.round(document.querySelector('[data-testid="tool-form"]').getBoundingClientRect().width), width: pane.clientWidth };`);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  const rect = await shrinkToMinimum(p);
  assert.deepEqual([rect.width, rect.height], [minimumSize().width, minimumSize().height]);
  await ui.addServerTab({ name: "Published", command: `node ${server}` });

  /**
   * A picture of the window as it stands. The driver's picture waits for the
   * page's next frame, which a page left still may not draw for a long time:
   * the pointer brought onto the bar's back button, which its hover colour
   * redraws, brings one.
   */
  const picture = async (name) => {
    const back = await ui.find(`//button[normalize-space(.)="← Back to Tools"]`, { xpath: true });
    const title = await ui.find('[data-testid="selected-tool"]');
    const to = (id) => ({ type: "pointerMove", duration: 50, x: 0, y: 0, origin: { [ELEMENT]: id } });
    await p.cmd("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [to(title), { type: "pause", duration: 100 }, to(back)] }],
    });
    await screenshot(p, name);
  };

  await t.test("Sentry search_tools: an integer-or-null limit refuses a fraction and the exclusive minimum, and sends 5 as a number", async () => {
    await ui.pickTool("search_tools");
    assert.equal(await p.exec(`return document.getElementById("arg-limit").value`), "8");
    await ui.type("#arg-query", "issues");
    await ui.retype("#arg-limit", "1.5");
    await refused("search_tools", "number-error-limit", 'Invalid number: "1.5" is not a whole number');
    await ui.retype("#arg-limit", "0");
    await refused("search_tools", "number-error-limit", "Must be more than 0");
    await ui.retype("#arg-limit", "5");
    const arrived = await execute("search_tools");
    assert.deepEqual(arrived, { received: { query: "issues", limit: 5 }, valid: true, errors: null });
  });

  await t.test("Sentry search_events: an array-or-null field sends a list, a nested union a word", async () => {
    await ui.pickTool("search_events");
    assert.equal(await kindOf("fields"), "textarea");
    await ui.type("#arg-organizationSlug", "acme");
    await choose("dataset", "errors");
    await ui.type("#arg-fields", '["title", "count()"]');
    await ui.type("#arg-environment", "production");
    const arrived = await execute("search_events");
    assert.deepEqual(arrived, {
      received: { organizationSlug: "acme", dataset: "errors", fields: ["title", "count()"], environment: "production" },
      valid: true,
      errors: null,
    });
  });

  await t.test("sequential-thinking: booleans through $ref are checkboxes like the one they name; a 17-digit whole number is refused, not rounded", async () => {
    await ui.pickTool("sequentialthinking");
    assert.deepEqual(
      [await kindOf("nextThoughtNeeded"), await kindOf("isRevision"), await kindOf("needsMoreThoughts")],
      ["checkbox", "checkbox", "checkbox"],
    );
    await ui.type("#arg-thought", "first");
    await ui.type("#arg-thoughtNumber", "12345678901234567");
    await ui.type("#arg-totalThoughts", "2");
    await refused(
      "sequentialthinking",
      "number-error-thoughtNumber",
      'Invalid number: "12345678901234567" cannot be sent exactly: it would arrive as 12345678901234568',
    );
    await p.exec(`document.getElementById("arg-thoughtNumber").scrollIntoView({ block: "center" })`);
    await picture("form-refused-long-integer");
    await ui.retype("#arg-thoughtNumber", "1");
    await ui.click("#arg-isRevision");
    const arrived = await execute("sequentialthinking");
    assert.deepEqual(arrived, {
      received: { thought: "first", nextThoughtNeeded: false, thoughtNumber: 1, totalThoughts: 2, isRevision: true },
      valid: true,
      errors: null,
    });
  });

  await t.test("playwright browser_console_messages: the required level, left at the default it shows, is sent and accepted", async () => {
    await ui.pickTool("browser_console_messages");
    assert.equal(await p.exec(`return document.getElementById("arg-level").value`), "info");
    const arrived = await execute("browser_console_messages");
    assert.deepEqual(arrived, { received: { level: "info" }, valid: true, errors: null });
  });

  await t.test("Azure DevOps work_capacity_write: a const is chosen, not typed", async () => {
    await ui.pickTool("work_capacity_write");
    assert.deepEqual(await p.exec(`return [...document.getElementById("arg-action").options].map((o) => o.textContent).slice(1)`), ["update"]);
    await choose("action", "update");
    for (const [name, text] of [
      ["project", "Fabrikam"],
      ["team", "Web"],
      ["teamMemberId", "m-1"],
      ["iterationId", "it-7"],
      ["activities", '[{"name": "Development", "capacityPerDay": 6}]'],
    ]) {
      await ui.type(`#arg-${name}`, text);
    }
    const arrived = await execute("work_capacity_write");
    assert.equal(arrived.valid, true, arrived.errors);
    assert.equal(arrived.received.action, "update");
    assert.deepEqual(arrived.received.activities, [{ name: "Development", capacityPerDay: 6 }]);
  });

  await t.test("Brave web search: default-true boxes ticked and left to the server; a union's const and other value", async () => {
    await ui.pickTool("brave_web_search");
    assert.deepEqual([await checked("text_decorations"), await checked("spellcheck"), await checked("summary")], [true, true, false]);
    await ui.type("#arg-query", "model context protocol");
    await choose("units", "imperial");
    await choose("freshness", "Other value…");
    await ui.type("#arg-freshness-other", "2022-04-01to2022-07-30");
    let arrived = await execute("brave_web_search");
    assert.deepEqual(arrived, {
      received: { query: "model context protocol", freshness: "2022-04-01to2022-07-30", units: "imperial" },
      valid: true,
      errors: null,
    });
    await ui.click("#arg-spellcheck");
    await choose("freshness", "pw");
    assert.equal(await p.exec(`return !!document.getElementById("arg-freshness-other")`), false);
    arrived = await execute("brave_web_search");
    assert.deepEqual(arrived.received, { query: "model context protocol", freshness: "pw", spellcheck: false, units: "imperial" });
    assert.equal(arrived.valid, true, arrived.errors);
  });

  await t.test("n8n search_templates: a long choice description scrolls nothing sideways", async () => {
    await ui.pickTool("search_templates");
    // "task" has no default: its empty entry, the long description, is what the drop-down shows.
    const task = await p.exec(`const el = document.getElementById("arg-task"); el.scrollIntoView({ block: "center" });
      const pane = document.querySelector('[data-testid="left-pane"]').getBoundingClientRect();
      return { label: el.options[el.selectedIndex].textContent, right: Math.round(el.getBoundingClientRect().right), pane: Math.round(pane.right) };`);
    assert.match(task.label, /^For searchMode=by_task: the type of task\./);
    assert.ok(task.right <= task.pane, JSON.stringify(task));
    await picture("form-long-enum-description");
    const layout = await sideways();
    assert.ok(layout.pane <= 1 && layout.page <= 1 && layout.form <= layout.width, JSON.stringify(layout));
  });

  await t.test("desktop-commander start_search: its description keeps its lines; the result of a long form is brought into view", async () => {
    await ui.pickTool("start_search");
    const description = await p.exec(`const el = document.querySelector('[data-testid="left-pane"] > :first-child');
      const p = el.tagName === "P" ? el : el.querySelector("p");
      return { text: p.textContent, space: getComputedStyle(p).whiteSpace };`);
    assert.match(description.text, /^Start a streaming search that can return results progressively\.\n\nSEARCH STRATEGY GUIDE:\n/);
    assert.equal(description.space, "pre-wrap");
    await picture("description-line-breaks");
    await ui.type("#arg-path", "/tmp");
    await ui.type("#arg-pattern", "*.md");
    const arrived = await execute("start_search");
    assert.deepEqual(arrived, { received: { path: "/tmp", pattern: "*.md" }, valid: true, errors: null });
    const seen = await waitFor(
      async () => {
        const box = await p.exec(`const pane = document.querySelector('[data-testid="left-pane"]').getBoundingClientRect();
          const panel = document.querySelector('[data-testid="result-panel"]').getBoundingClientRect();
          return { top: Math.round(panel.top), bottom: Math.round(panel.bottom), paneTop: Math.round(pane.top), paneBottom: Math.round(pane.bottom) };`);
        return box.top >= box.paneTop && box.bottom <= box.paneBottom + 1 ? box : null;
      },
      { what: "the result panel in view" },
    );
    assert.ok(seen);
    await picture("result-after-execute-long-form");
    assert.deepEqual((await sideways()).pane <= 1, true);
  });
});
