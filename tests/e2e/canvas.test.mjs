// The home canvas in the real window: a new user adds the SDK stdio fixture,
// route "/" draws its tools, prompt and resources around the agent, and a tool
// runs from its panel, opened by a click and from the keyboard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { KEYS, Ui } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const fixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");

test("the home canvas shows the server and runs a tool from its panel", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAddServer();
  await ui.addOtherProject({ name: "Canvas Fixture", command: `node ${fixture} --quiet` });
  await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
    what: "the connection",
    timeout: 30000,
  });

  // Each node with where the graph placed it, once the layout has settled on
  // the drawn heights of the cards.
  const nodes = await waitFor(
    async () => {
      const found = await p.exec(`if (!document.querySelector('[data-screen="/"] [data-layout="settled"]')) return [];
        return [...document.querySelectorAll('[data-screen="/"] .react-flow__node')].map((el) => ({
        id: el.dataset.id, transform: el.style.transform, title: el.querySelector('[data-testid="node-title"]')?.textContent ?? null }))`);
      return found.length === 10 && found;
    },
    { what: "the graph's nodes" },
  );
  const byId = Object.fromEntries(nodes.map((n) => [n.id, n]));
  assert.deepEqual(Object.keys(byId).sort(), [
    "agent-root",
    "prompt-greet",
    "resource-fixture://readme",
    "resource-health://checks",
    "tool-add",
    "tool-echo",
    "tool-get_env",
    "tool-get_widget_examples",
    "tool-notify_then_echo",
    "tool-write_stderr",
  ]);
  // Six plain tools: four in the first row from x = 230, two in the second,
  // which stands one step lower or, for cards taller than the step, under them.
  assert.equal(byId["tool-echo"].transform, "translate(230px, 570px)");
  const [, secondX, secondY] = byId["tool-get_widget_examples"].transform.match(/^translate\((\d+)px, (\d+)px\)$/).map(Number);
  const firstRowBottom = await p.exec(`return Math.max(...[...document.querySelectorAll('[data-screen="/"] .react-flow__node')]
    .filter((el) => el.style.transform.endsWith(" 570px)")).map((el) => el.offsetHeight))`);
  assert.equal(secondX, 455);
  assert.ok(secondY >= 715 && secondY >= 570 + firstRowBottom, `second row at ${secondY}, first row ${firstRowBottom} high`);
  assert.equal(byId["agent-root"].transform, "translate(536px, 286px)");
  assert.equal(byId["prompt-greet"].title, "greet");
  assert.match(await ui.text('[data-chip="all"]'), /^All 9$/);

  // The edges flow: with the window in use, the step their dashes stand at moves on by itself.
  const flowStep = () => p.exec(`return document.querySelector('[data-testid="canvas-graph"]').dataset.flowStep ?? "0"`);
  // The engine sees only one window as in use; while another test's window
  // holds the display's focus the edges rightly stand still, and that is said.
  const step = await flowStep();
  const inFront = () => p.exec("return document.hasFocus()");
  await waitFor(async () => (await flowStep()) !== step || !(await inFront()), { what: "the edges to flow" });
  if ((await flowStep()) === step) t.diagnostic("the window is not the active one: the edges' flow was not checked");

  await ui.click('[data-node-id="tool-echo"]');
  await ui.find('//*[@role="dialog"]//p[normalize-space(.)="Tool Executor"]', { xpath: true });
  // The panel slides in; typing waits until it stands still in view.
  await waitFor(
    () =>
      p.exec(`const panel = document.querySelector('[data-testid="tool-panel"] [role="dialog"]');
              return ["none", "matrix(1, 0, 0, 1, 0, 0)"].includes(getComputedStyle(panel).transform);`),
    { what: "the panel to slide in" },
  );
  await ui.type("#arg-text", "hello canvas");
  await ui.clickButton("Execute Tool", '//*[@role="dialog"]');
  const result = await waitFor(
    async () => {
      const status = await p.exec(`return document.querySelector('[data-testid="panel-result"]')?.textContent ?? ""`);
      return status.includes("Status: Success") && ui.text('[data-testid="panel-result-json"]');
    },
    { what: "the result" },
  );
  assert.deepEqual(JSON.parse(result).content, [{ type: "text", text: "echo: hello canvas" }]);

  await ui.click('[aria-label="Close"]');
  await waitFor(() => p.exec(`return document.querySelector('[data-testid="tool-panel"]') === null`), { what: "the panel to close" });

  // By keyboard: Tab reaches another tool's card, drawn with the program's
  // ring; Enter opens its panel and Escape closes it, the focus and its ring
  // back on the card; Space opens it again.
  const panelTool = () => p.exec(`return document.querySelector('[data-testid="panel-tool-name"]')?.textContent ?? null`);
  const card = '.react-flow__node[data-id="tool-add"]';
  await shrinkToMinimum(p);
  await ui.tabTo(card);
  assert.equal(await p.exec(`return document.activeElement.getAttribute("role")`), "button");
  assert.match(await p.exec(`return document.activeElement.textContent`), /^Tool\s*add/);
  await ui.expectRing(t);
  await screenshot(p, "canvas-card-focus");
  await ui.press(KEYS.enter);
  await waitFor(async () => (await panelTool()) === "add", { what: "the panel opened by Enter" });
  await waitFor(() => p.exec(`return document.querySelector('[data-testid="tool-panel"]').contains(document.activeElement)`), { what: "the focus in the panel" });
  // Tab inside the panel moves a ring that shows, and Escape hands it back to the card.
  await ui.press(KEYS.tab);
  await ui.expectRing(t, "the panel's first control");
  await ui.press(KEYS.escape);
  await waitFor(() => p.exec(`return document.querySelector('[data-testid="tool-panel"]') === null`), { what: "Escape to close the panel" });
  assert.ok(await p.exec(`return document.activeElement.matches(arguments[0])`, [card]), `the focus went to ${await ui.focused()}`);
  await ui.expectRing(t);
  await ui.press(KEYS.space);
  await waitFor(async () => (await panelTool()) === "add", { what: "the panel opened by Space" });
  await ui.press(KEYS.escape);
  await waitFor(() => p.exec(`return document.querySelector('[data-testid="tool-panel"]') === null`), { what: "the panel to close again" });
  // The canvas only shows the server: no key takes a card away.
  await ui.press(KEYS.delete);
  await ui.press(KEYS.backspace);
  assert.equal(await p.exec(`return document.querySelectorAll('[data-screen="/"] .react-flow__node').length`), 10);
});
