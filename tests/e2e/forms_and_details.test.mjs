// Screens that send what they show, in the real window at its smallest size,
// as a new user clicks through them: the reference server's number fields take
// what is typed and send the numbers it denotes, cleared fields are left out,
// a required checkbox is sent unticked; a template read shows under its own
// name; Test Cases offers each tool once; the chat fills its screen and marks a
// question the gateway refused; Settings and Logs say what is true.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { signInThroughStore } from "./lib/chat-setup.mjs";
import { repo, waitFor } from "./lib/program.mjs";
import { xpathText } from "./lib/ui.mjs";
import { startWithStandIns } from "./lib/stand-ins.mjs";
import { layoutOf, minimumSize, screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const everything = join(repo, "tests/fixtures/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
const thinking = join(repo, "tests/fixtures/mcp/thinking-server.mjs");
const COMPLETIONS = "POST /v1/chat/completions";

test("forms and detail views at the window's smallest size", async (t) => {
  const { gateway, cloud, p, ui } = await startWithStandIns(t);
  const open = (label) => ui.click(`//nav//a[span[normalize-space(.)=${xpathText(label)}]]`, { xpath: true });
  const bodyHas = (text) => p.exec("return document.body.textContent.includes(arguments[0])", [text]);

  /** The arguments of every tools/call the page sent for `tool`, oldest first. */
  const sentArguments = (tool) =>
    p.exec(
      `return window.__quilloryTraffic.getState().entries
         .filter((e) => e.direction === "request" && e.method === "tools/call" && e.params?.name === arguments[0])
         .map((e) => e.params.arguments ?? null)`,
      [tool],
    );
  const fieldValue = (name) => p.exec(`return document.getElementById("arg-" + arguments[0]).value`, [name]);

  const add = (name, command) => ui.addServerTab({ name, command });
  const pick = (tool) => ui.pickTool(tool);
  /** Executes and waits for a call of `tool` beyond the `before` ones; answers the result panel's JSON. */
  const execute = async (tool, before, timeout = 20000) => {
    await ui.clickButton("Execute Tool");
    await waitFor(async () => (await sentArguments(tool)).length > before, { what: `the ${tool} call`, timeout });
    return waitFor(
      async () => {
        const panel = await ui.text('[data-testid="result-panel"]');
        return panel?.includes("Status: Success") && JSON.parse(await ui.text('[data-testid="result-json"]'));
      },
      { what: `the ${tool} result`, timeout },
    );
  };
  const resultText = (json) => json.content.map((item) => item.text).join("\n");
  const retype = (name, text) => ui.retype(`#arg-${name}`, text);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  const rect = await shrinkToMinimum(p);
  assert.deepEqual([rect.width, rect.height], [minimumSize().width, minimumSize().height]);
  await add("Everything", `node ${everything}`);

  await t.test("get-sum: a number field shows what is typed and sends the number it denotes", async () => {
    await pick("get-sum");
    for (const [name, text] of [
      ["a", "1.05"],
      ["b", "-0.5"],
    ]) {
      await retype(name, text);
      assert.equal(await fieldValue(name), text);
    }
    let result = await execute("get-sum", 0);
    assert.match(resultText(result), /^The sum of 1\.05 and -0\.5 is 0\.55/);
    assert.deepEqual((await sentArguments("get-sum")).at(-1), { a: 1.05, b: -0.5 });

    // At the smallest window the bar holds the name and one back control, each on one line.
    await screenshot(p, "tool-view");
    const heading = await layoutOf(p, '[data-testid="selected-tool"]');
    const back = await layoutOf(p, `//button[normalize-space(.)="← Back to Tools"]`, { xpath: true });
    assert.equal(heading.lines, 1, JSON.stringify(heading));
    assert.equal(back.lines, 1, JSON.stringify(back));
    assert.ok(back.right <= back.viewport, JSON.stringify(back));
    assert.equal(
      await p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] button')].filter((b) => /back/i.test(b.textContent + (b.getAttribute("aria-label") ?? ""))).length`),
      1,
    );

    await retype("a", "007");
    assert.equal(await fieldValue("a"), "007");
    result = await execute("get-sum", 1);
    assert.match(resultText(result), /^The sum of 7 and -0\.5 is 6\.5/);

    // No finite number: the reason under the field, and no call.
    await retype("a", "1e400");
    assert.equal(await fieldValue("a"), "1e400");
    await ui.find(`//*[@data-testid="number-error-a" and normalize-space(.)='Invalid number: "1e400" is too large']`, { xpath: true });
    await ui.clickButton("Execute Tool");
    await retype("b", "abc");
    await ui.find(`//*[@data-testid="number-error-b" and normalize-space(.)='Invalid number: "abc" is not a number']`, { xpath: true });
    await ui.clickButton("Execute Tool");
    await retype("a", "2");
    await retype("b", "3");
    result = await execute("get-sum", 2);
    assert.match(resultText(result), /^The sum of 2 and 3 is 5/);
    assert.deepEqual(await sentArguments("get-sum"), [{ a: 1.05, b: -0.5 }, { a: 7, b: -0.5 }, { a: 2, b: 3 }]);

    // A cleared required field blocks Execute with its mark.
    await retype("a", "");
    assert.equal(await p.exec(`return document.getElementById("arg-a").validity.valueMissing`), true);
    assert.match(await p.exec(`return document.querySelector('label[for="arg-a"]').textContent`), /\*$/);
    await ui.clickButton("Execute Tool");
    await retype("a", "1");
    await execute("get-sum", 3);
    assert.equal((await sentArguments("get-sum")).length, 4);

  });

  await t.test("trigger-long-running-operation: cleared number fields are left out", async () => {
    await pick("trigger-long-running-operation");
    // The defaults show until cleared.
    assert.deepEqual([await fieldValue("duration"), await fieldValue("steps")], ["10", "5"]);
    await retype("duration", "1");
    await retype("duration", "");
    await retype("steps", "");
    assert.deepEqual([await fieldValue("duration"), await fieldValue("steps")], ["", ""]);
    const result = await execute("trigger-long-running-operation", 0, 90000);
    assert.match(resultText(result), /Long running operation completed/);
    assert.deepEqual(await sentArguments("trigger-long-running-operation"), [{}]);
  });

  await t.test("resources: a template read shows under its own name and filled URI, its error too", async () => {
    await open("Resources");
    const doc = "demo://resource/static/document/features.md";
    const blob = "demo://resource/dynamic/blob/{resourceId}";
    await ui.click(`[data-resource="${doc}"] button`, { timeout: 30000 });
    await waitFor(async () => (await ui.text('[data-testid="detail-uri"]')) === doc, { what: "the document's header" });
    await ui.find('[data-screen="/resources"] [data-testid="resource-code"]');
    // Long lines wrap inside the pane: nothing runs past its right edge.
    await screenshot(p, "resource-long-lines");
    const code = await p.exec(`const el = document.querySelector('[data-testid="resource-code"]');
      const pane = el.getBoundingClientRect();
      const rows = [...el.querySelectorAll("code > div")];
      return { widest: Math.max(...rows.map((r) => r.lastElementChild.getBoundingClientRect().right)), right: pane.right,
               scroll: el.scrollWidth, width: el.clientWidth, viewport: window.innerWidth };`);
    assert.ok(code.widest <= code.right + 1 && code.scroll <= code.width + 1 && code.right <= code.viewport, JSON.stringify(code));

    // The template's form opens by its expander: the document stays shown until the fetch.
    const row = `[data-resource="${blob}"]`;
    await ui.click(`//li[@data-resource="${blob}"]//button[contains(., "Arguments Configuration")]`, { xpath: true });
    await ui.type(`${row} input[placeholder="set resourceid..."]`, "7");
    await ui.click(`//li[@data-resource="${blob}"]//button[normalize-space(.)="Fetch Resource"]`, { xpath: true });
    await waitFor(async () => (await ui.text('[data-testid="resource-code"]'))?.includes("[Binary Data (Base64)]"), { what: "the blob" });
    assert.equal(await ui.text('[data-testid="detail-name"]'), "Dynamic Blob Resource");
    assert.equal(await ui.text('[data-testid="detail-uri"]'), "demo://resource/dynamic/blob/7");

    // A failed read: its error under the template that failed, not the document.
    await ui.click(`[data-resource="${doc}"] button`);
    await waitFor(async () => (await ui.text('[data-testid="detail-uri"]')) === doc, { what: "the document again" });
    await ui.type(`${row} input[placeholder="set resourceid..."]`, "0");
    await ui.click(`//li[@data-resource="${blob}"]//button[normalize-space(.)="Fetch Resource"]`, { xpath: true });
    const failed = await waitFor(async () => {
      const text = await ui.text('[data-testid="resource-code"]');
      return text?.includes("Error loading content:") && text;
    }, { what: "the failed read" });
    assert.match(failed, /Unknown resource: demo:\/\/resource\/dynamic\/blob\/0/);
    assert.equal(await ui.text('[data-testid="detail-name"]'), "Dynamic Blob Resource");
    assert.equal(await ui.text('[data-testid="detail-uri"]'), "demo://resource/dynamic/blob/0");
  });

  await t.test("a required checkbox is sent unticked as false; an optional one only once changed", async () => {
    await add("Thinking", `node ${thinking}`);
    await pick("think");
    assert.equal(await p.exec(`return document.getElementById("arg-nextThoughtNeeded").closest("label").textContent`), "nextThoughtNeeded*");
    assert.equal(await p.exec(`return document.getElementById("arg-isRevision").closest("label").textContent`), "isRevision");
    await retype("thought", "first");
    await retype("thoughtNumber", "1");
    await retype("totalThoughts", "2");
    let result = await execute("think", 0);
    assert.deepEqual(JSON.parse(resultText(result)).received, { thought: "first", nextThoughtNeeded: false, thoughtNumber: 1, totalThoughts: 2 });

    await ui.click("#arg-nextThoughtNeeded");
    await ui.click("#arg-isRevision");
    await ui.click("#arg-isRevision");
    result = await execute("think", 1);
    assert.deepEqual(JSON.parse(resultText(result)).received, {
      thought: "first",
      nextThoughtNeeded: true,
      thoughtNumber: 1,
      totalThoughts: 2,
      isRevision: false,
    });
    // Sent in the form's order, whatever order the fields were touched in.
    const formOrder = await p.exec(`return [...document.querySelectorAll('[data-testid="tool-form"] [id^="arg-"]')].map((el) => el.id.slice(4))`);
    // Read in the page: an object handed back through WebDriver loses its member order.
    const sentOrder = await p.exec(
      `return Object.keys(window.__quilloryTraffic.getState().entries.filter((e) => e.method === "tools/call" && e.direction === "request").at(-1).params.arguments)`,
    );
    assert.deepEqual(sentOrder, formOrder);
  });

  await t.test("test cases: each tool once in the drop-down, the heading and its buttons on one line", async () => {
    // The same server twice, as when it is added over two transports: the tab offers its own tools, each once.
    await add("Everything again", `node ${everything}`);
    await signInThroughStore(p, cloud, gateway);
    await open("Test Cases");
    const tools = await p.execAsync(
      `const done = arguments[0];
       window.__quilloryApi.getTools({ mode: "all" }).then((a) => done(a.tools.map((t) => t.name)), (e) => done(String(e)));`,
    );
    await waitFor(() => p.exec(`return [...document.querySelectorAll('button')].some((b) => b.textContent.includes("AI Generate Test Cases") && !b.disabled)`), {
      what: "the tools to load",
    });
    await ui.click('button[aria-label="Add Test Case"]');
    await ui.clickButton("Add expected tool call");
    const options = await waitFor(async () => {
      const values = await p.exec(`return [...document.querySelectorAll('[data-testid="tool-assertion"] select[aria-label="Tool name"] option')].map((o) => o.value)`);
      return values.length > 1 && values;
    }, { what: "the tool choices" });
    assert.ok(tools.includes("think"), String(tools));
    assert.ok(tools.filter((name) => name === "get-sum").length === 2, String(tools));
    // Another project's tools (the thinking server's) are not this tab's.
    const names = [...new Set(tools.filter((name) => name !== "think"))];
    assert.deepEqual(options, ["", ...names]);

    await screenshot(p, "test-cases");
    const heading = await layoutOf(p, `//h2[starts-with(normalize-space(.), "Test Cases [")]`, { xpath: true });
    assert.equal(heading.lines, 1, JSON.stringify(heading));
    const row = await p.exec(`const box = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, right: r.right }; };
      return { plus: box(document.querySelector('button[aria-label="Add Test Case"]')),
               generate: box([...document.querySelectorAll('button')].find((b) => b.textContent.includes("AI Generate Test Cases"))),
               list: box(document.querySelector('[data-testid="test-case-list"]')) };`);
    assert.ok(row.plus.top < row.generate.bottom && row.generate.top < row.plus.bottom && row.plus.right <= row.list.right, JSON.stringify(row));
    const generate = await layoutOf(p, `//button[contains(., "AI Generate Test Cases")]/span`, { xpath: true });
    assert.equal(generate.overflows, false, JSON.stringify(generate));
  });

  await t.test("chat: the page fills its screen and a refused question is marked with the cause", async () => {
    await open("AI Chat");
    const input = 'textarea[placeholder="Ask something..."]';
    await ui.find(input);
    await waitFor(() => bodyHas("Welcome to Quillory"), { what: "the empty chat" });
    const bottom = await p.exec(`const bar = document.querySelector(arguments[0]).closest(".border-t");
      return { bar: Math.round(bar.getBoundingClientRect().bottom), window: window.innerHeight };`, [input]);
    assert.ok(Math.abs(bottom.window - bottom.bar) <= 2, JSON.stringify(bottom));

    await gateway.script(COMPLETIONS, { accessError: "CREDITS_EXHAUSTED" });
    await ui.type(input, "how many tools are there?");
    await p.exec(`document.querySelector('button[aria-label="Send"]').click()`);
    await ui.find('[role="dialog"][aria-label="Credits Exhausted"]');
    await ui.click('[role="dialog"][aria-label="Credits Exhausted"] button[aria-label="Close"]');
    await waitFor(() => p.exec(`return !document.querySelector('[role="dialog"][aria-label="Credits Exhausted"]')`), { what: "the dialog to close" });
    const mark = await ui.text('[data-testid="refused-message"]');
    assert.equal(mark, "Not answered: Credits Exhausted. Stand-in refusal: CREDITS_EXHAUSTED");
    await screenshot(p, "chat");
  });

  await t.test("settings and logs say what is true", async () => {
    await p.exec("window.next.router.push('/settings/')");
    await ui.find('[data-screen="/settings"]');
    assert.ok(await bodyHas("This build runs on Linux desktops."));

    await open("Logs");
    await ui.type('[data-screen="/logs"] input[placeholder="Search logs..."]', "no-such-line-anywhere");
    await waitFor(async () => (await ui.text('[data-testid="logs-empty"]')) === 'No logs match "no-such-line-anywhere"', { what: "the empty search" });
  });
});
