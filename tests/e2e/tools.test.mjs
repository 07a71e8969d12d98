// The tools screen in the real window: a stdio SDK fixture is connected, a tool
// with a widget template is run, and its widget preview renders in a sandboxed
// frame built from the server's text/html resource. Then a tool runs as a task
// whose server ends and is started again: the tasks screen says what became of it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { isRunning, Program, repo, waitFor } from "./lib/program.mjs";
import { descendantsWith } from "./lib/processes.mjs";
import { KEYS, Ui, xpathText } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const fixture = join(repo, "tests/fixtures/mcp/widget-task-server.mjs");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

test("a tool call with a widget preview", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitFor(() => p.exec("return typeof window.__quilloryApi === 'object' && typeof window.__quilloryProjects === 'function'"), {
    what: "the automation globals",
  });

  // The list is drawn again once the connection settles: look elements up
  // until they are there and take the click.
  const ui = new Ui(p);
  const find = (css) => ui.find(css);
  const click = (css) => ui.click(css);
  const type = (css, text) => ui.type(css, text);

  // Connect through the page's client and open a connected tab for it.
  const opened = await p.execAsync(
    `const [node, script, done] = arguments;
     (async () => {
       const key = "stdio://widgets";
       await window.__quilloryApi.connectToStdioServer("widgets", node, [script], {}, key);
       const store = window.__quilloryProjects.getState();
       const id = store.addTab({ name: "widgets", path: key, connectionType: "stdio", command: node, args: [script],
                                 hasWidgets: false, widgetsPort: 0, mcpServerPath: "", lastConnected: new Date().toISOString() });
       store.updateTabConnection(id, { isConnected: true });
       return key;
     })().then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    [process.execPath, fixture],
  );
  assert.equal(opened.error, undefined, opened.error);

  await waitFor(() => p.exec(`return !!document.querySelector('nav a[href^="/tools"]')`), { what: "the sidebar" });
  await p.exec(`document.querySelector('nav a[href^="/tools"]').click()`);
  await waitFor(() => p.exec(`return !!document.querySelector('[data-screen="/tools"] [data-tool="show_card"]')`), {
    what: "the tool list",
  });

  await click('[data-tool="show_card"]');
  await waitFor(() => p.exec(`return !!document.getElementById("arg-title")`), { what: "the form" });
  await type("#arg-title", "Quillory");
  await p.exec(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Execute Tool").click()`);
  await waitFor(() => p.exec(`return document.body.textContent.includes("Status: Success")`), { what: "the result" });
  const resultText = await p.exec(`return document.querySelector('[data-testid="result-json"]').textContent`);
  assert.match(resultText, /\\"title\\":\\"Quillory\\"/);

  const frameInfo = await waitFor(
    () =>
      p.exec(`const f = document.querySelector('iframe[data-widget-frame="ui://widget/card.html"]');
              return f && getComputedStyle(f).opacity === "1" ? { sandbox: f.getAttribute("sandbox"), src: f.src } : null;`),
    { what: "the widget frame" },
  );
  assert.equal(frameInfo.sandbox, "allow-scripts allow-forms");
  assert.ok(frameInfo.src.startsWith("blob:"), frameInfo.src);

  // Inside the frame: the widget drew the tool's data and cannot reach the app.
  await p.cmd("POST", "/frame", { id: { [ELEMENT]: await find('iframe[data-widget-frame="ui://widget/card.html"]') } });
  try {
    const card = await waitFor(
      () => p.exec(`const c = document.getElementById("card"); return c && c.textContent !== "waiting" ? c.textContent : null;`),
      { what: "the card" },
    );
    assert.equal(card, "Card: Quillory");
    const reach = await p.exec(`
      const tries = {};
      try { tries.storage = String(parent.localStorage.length); } catch (e) { tries.storage = e.name; }
      tries.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillory);
      return tries;`);
    assert.deepEqual(reach, { storage: "SecurityError", handler: "undefined" });
  } finally {
    await p.cmd("POST", "/frame/parent", {});
  }

  // A task whose server ends shows it cannot be followed, and one whose server
  // was started afresh (and knows nothing of it) ends as failed, each with its cause.
  await ui.clickButton("← Back to Tools");
  await click('[data-tool="slow_job"]');
  await type("#arg-ms", "600000");
  await click('[data-testid="run-as-task"]');
  await waitFor(() => ui.text('[data-testid="task-started"]'), { what: "the task to start" });
  await p.exec(`document.querySelector('nav a[href^="/tasks"]').click()`);
  const badge = () => ui.text('[data-testid="task-detail"] [data-status]');
  const cause = () => ui.text('[data-testid="task-status-message"]');
  await waitFor(async () => (await badge()) === "Working", { what: "the running task" });

  const [server] = descendantsWith(p.driver.pid, fixture);
  assert.ok(server > 0, "the fixture's process");
  process.kill(server, "SIGKILL");
  await waitFor(() => !isRunning(server), { what: "the server to end" });
  await waitFor(async () => (await badge()) === "Unknown", { what: "the task to turn unknown" });
  assert.match(await cause(), /^Cannot reach the server: (MCP server process exited|Not connected to project: stdio:\/\/widgets)/);
  // From the keyboard: Tab from Refresh reaches Cancel, Enter presses it.
  await p.exec(`document.querySelector('button[title="Refresh task status"]').focus()`);
  await ui.press(KEYS.tab);
  assert.equal(await p.exec("return document.activeElement.title"), "Cancel task");
  await ui.press(KEYS.enter);
  const refused = await waitFor(() => ui.text('[data-testid="task-cancel-error"]'), { what: "why Cancel cannot" });
  assert.equal(refused, "Cannot cancel: Not connected to project: stdio://widgets");
  await shrinkToMinimum(p);
  await screenshot(p, "task-unknown");

  // Retry starts the server again; it has no such task.
  await click('[data-testid="switcher-trigger"]');
  const row = `//div[@role="dialog"]//li[.//span[@data-testid="switcher-row-name" and normalize-space(.)=${xpathText("widgets")}]]`;
  await ui.click(`${row}//button[@aria-label="Retry connection"]`, { xpath: true });
  await ui.closeSwitcher();
  await waitFor(async () => (await badge()) === "Failed", { what: "the task to fail", timeout: 30000 });
  assert.match(await cause(), /^The server answered: .*Task not found/);
  assert.equal(await p.exec(`return document.querySelector('button[title="Cancel task"]')`), null, "a failed task offers no Cancel");
  await screenshot(p, "task-failed");
});
