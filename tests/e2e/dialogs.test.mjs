// The dialogs from the keyboard in the real window, at its smallest size, as
// a new user meets them: Add Server, the cloud sign-in and the canvas tool
// panel take the focus when they open, keep Tab and Shift+Tab inside, close
// on Escape and give the focus back; the project switcher's search picks a
// match with the arrow keys and Enter.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { KEYS, Ui } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const fixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");

test("dialogs from the keyboard", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await shrinkToMinimum(p);

  const shown = (dialog) => p.exec("return !!document.querySelector(arguments[0])", [dialog]);
  const focusInside = (dialog) => p.exec("const d = document.querySelector(arguments[0]); return !!d && d.contains(document.activeElement)", [dialog]);
  // What has the focus, for the failure text.
  const focused = () =>
    p.exec(`const el = document.activeElement;
            return el ? el.tagName + " " + (el.getAttribute("aria-label") || el.textContent.trim().slice(0, 40)) : "nothing"`);
  const opener = (xpath) =>
    p.exec("return document.activeElement === document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue", [xpath]);

  // More presses than the dialog has controls, each way round.
  async function tabStaysIn(dialog, presses = 24) {
    for (const shift of [false, true]) {
      for (let i = 1; i <= presses; i++) {
        await ui.press(KEYS.tab, { shift });
        assert.ok(await focusInside(dialog), `after ${i} ${shift ? "Shift+Tab" : "Tab"} the focus is on ${await focused()}`);
      }
    }
  }

  async function escapeCloses(dialog) {
    await ui.press(KEYS.escape);
    await waitFor(async () => !(await shown(dialog)), { what: `${dialog} to close on Escape` });
  }

  await t.test("Add Server", async () => {
    const dialog = '[role="dialog"][aria-label="Add Server"]';
    const card = '//button[span[1][normalize-space(.)="Add Server"]]';
    await ui.openAddServer();
    await waitFor(() => focusInside(dialog), { what: "the focus in Add Server" });
    await tabStaysIn(dialog);
    await screenshot(p, "dialog-add-server");
    await escapeCloses(dialog);
    assert.ok(await opener(card), `the focus went to ${await focused()}`);
  });

  await t.test("the cloud sign-in", async () => {
    const dialog = '[role="dialog"][aria-label="Sign in to Quillory"]';
    const button = '//header//button[normalize-space(.)="Sign In"]';
    // It shows a moment after it loads; a click before the page has hydrated is lost.
    await waitFor(
      async () => {
        if (await shown(dialog)) return true;
        await ui.click(button, { xpath: true, timeout: 3000 }).catch(() => {});
        return waitFor(() => shown(dialog), { what: "the sign-in dialog after a click", timeout: 5000 }).catch(() => false);
      },
      { what: "the sign-in dialog", timeout: 60000 },
    );
    await waitFor(() => p.exec("return document.activeElement?.id === 'vantrel-api-key'"), { what: "the focus in the key field" });
    await tabStaysIn(dialog);
    await screenshot(p, "dialog-sign-in");
    await escapeCloses(dialog);
    assert.ok(await opener(button), `the focus went to ${await focused()}`);
  });

  await t.test("the canvas tool panel", async () => {
    await ui.openAddServer();
    await ui.addOtherProject({ name: "Canvas Fixture", command: `node ${fixture} --quiet` });
    await ui.statusBecomes("Connected", { timeout: 30000 });
    const panel = '[data-testid="tool-panel"] [role="dialog"]';
    const node = '[data-node-id="tool-echo"]';
    await ui.click(node, { timeout: 30000 });
    await waitFor(() => focusInside(panel), { what: "the focus in the tool panel" });
    await waitFor(
      () => p.exec(`return ["none", "matrix(1, 0, 0, 1, 0, 0)"].includes(getComputedStyle(document.querySelector(arguments[0])).transform)`, [panel]),
      { what: "the panel to slide in" },
    );
    await tabStaysIn(panel);
    await screenshot(p, "dialog-tool-panel");
    await escapeCloses(panel);
    // Back on the graph's node that was clicked (the focusable box around the card).
    assert.ok(await p.exec("return !!document.activeElement?.closest('.react-flow__node')?.querySelector(arguments[0])", [node]), `the focus went to ${await focused()}`);
  });

  await t.test("the project switcher's search picks a match with the arrow keys and Enter", async () => {
    await ui.addServerTab({ name: "Keys Fixture", command: `node ${fixture} --quiet` });
    const window = '[role="dialog"][aria-label="Select Project"]';
    await ui.click('[data-testid="switcher-trigger"]');
    await waitFor(() => p.exec("return document.activeElement?.placeholder === 'Search projects...'"), { what: "the focus in the search" });
    await ui.press("f");
    await ui.press("i");
    const picked = () => p.exec(`return document.querySelector('[data-picked="true"] [data-testid="switcher-row-name"]')?.textContent ?? null`);
    assert.equal(await picked(), "Canvas Fixture");
    await ui.press(KEYS.arrowDown);
    await waitFor(async () => (await picked()) === "Keys Fixture", { what: "the second match picked" });
    await ui.press(KEYS.arrowDown);
    assert.equal(await picked(), "Keys Fixture");
    await ui.press(KEYS.arrowUp);
    await waitFor(async () => (await picked()) === "Canvas Fixture", { what: "the first match picked again" });
    await screenshot(p, "dialog-switcher");
    await ui.press(KEYS.enter);
    await waitFor(async () => (await ui.label()) === "Canvas Fixture", { what: "the switch by Enter" });
    assert.equal(await shown(window), false);
  });
});
