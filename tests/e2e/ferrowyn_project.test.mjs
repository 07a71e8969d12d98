// A Ferrowyn project as the user sees it: opened from the connect dialog, its
// widget example previewed on the resources screen and enlarged; saving its
// source with a new tool shows the reload notice and the tools screen lists the
// new tool with no click; a syntax error shows the failure notice with the
// server's own error line, and saving the fix brings the project back by itself.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Program, waitFor } from "./lib/program.mjs";
import { makeFerrowynProject } from "./lib/ferrowyn-project.mjs";
import { Ui, xpathText } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const PROJECT = "reload-app";
const FAREWELL = `
  @Tool({ name: 'farewell', description: 'Says goodbye', inputSchema: z.object({ name: z.string() }) })
  async farewell(input: { name: string }) {
    return { text: \`Goodbye, \${input.name}\` };
  }`;

test("a Ferrowyn project: widget preview, and reloads when its sources change", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const folder = makeFerrowynProject(p.home, PROJECT);
  const source = join(folder, "src/index.ts");
  const original = readFileSync(source, "utf8");
  const withFarewell = original.replace("// more tools", FAREWELL);

  const status = () => ui.text('[data-testid="connection-status"]');
  const tools = () =>
    p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.dataset.tool)`);
  // Every notice state the page shows, in order, with the card's text.
  const notices = () => p.exec("return window.__notices");
  const seenStatuses = async () => (await notices()).map((n) => n.status);

  await t.test("the project opens from the dialog's folder browser and its tools are listed", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await p.exec(`window.__notices = [];
      const record = () => {
        for (const card of document.querySelectorAll("[data-notice-status]")) {
          const last = window.__notices[window.__notices.length - 1];
          const entry = { status: card.dataset.noticeStatus, text: card.textContent };
          if (!last || last.status !== entry.status || last.text !== entry.text) window.__notices.push(entry);
        }
      };
      new MutationObserver(record).observe(document.body, {
        subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-notice-status"],
      });`);
    await ui.openAddServer();
    await ui.click('//div[@role="dialog"]//button[@role="tab" and normalize-space(.)="Zandor Project"]', { xpath: true });
    await ui.click(`//button[@data-testid="browse-entry" and span[normalize-space(.)="${PROJECT}"]]`, { xpath: true });
    await ui.clickButton("Open Project");
    await waitFor(async () => (await status()) === "Connected", { what: "the project's connection", timeout: 40000 });
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    const names = await waitFor(async () => {
      const listed = await tools();
      return listed.includes("greet") && listed;
    }, { what: "the project's tools" });
    assert.ok(!names.includes("farewell"));
  });

  await t.test("the resources screen enlarges the chosen case of a widget example", async () => {
    await ui.click('//nav//a[span[normalize-space(.)="Resources"]]', { xpath: true });
    await ui.click('//*[@data-resource="ui://widget/greeting.html"]//*[normalize-space(.)="Greeting card"]', { xpath: true });
    await ui.clickButton("Evening", '//*[@data-testid="widget-preview"]');
    await ui.click('[data-testid="widget-preview"] button[aria-label="Enlarge"]');
    await ui.find('[data-testid="enlarge-panel"]');
    const panel = await p.exec(`const panel = document.querySelector('[data-testid="enlarge-panel"]');
      const widget = panel.querySelector("[data-widget-uri]");
      return { text: panel.textContent, uri: widget.dataset.widgetUri, data: widget.dataset.widgetData,
               expanded: widget.classList.contains("widget-expanded") }`);
    assert.match(panel.text, /Greeting card/);
    assert.match(panel.text, /Component Preview/);
    assert.match(panel.text, /Shows a greeting/);
    assert.equal(panel.uri, "ui://widget/greeting.html");
    assert.deepEqual(JSON.parse(panel.data), { greeting: "Good evening" });
    assert.ok(panel.expanded);
    await ui.click('[data-testid="enlarge-panel"] button[aria-label="Close"]');
    await waitFor(() => p.exec("return document.querySelector('[data-testid=\"enlarge-panel\"]') === null"), {
      what: "the panel to close",
    });
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    await waitFor(async () => (await tools()).includes("greet"), { what: "the tools again" });
  });

  await t.test("saving a new tool reloads the project and the tools screen lists it", async () => {
    writeFileSync(source, withFarewell);
    const names = await waitFor(async () => {
      const listed = await tools();
      return listed.includes("farewell") && listed;
    }, { what: "the new tool", timeout: 40000 });
    assert.ok(names.includes("greet"));
    const seen = await waitFor(async () => {
      const statuses = await seenStatuses();
      return statuses.includes("success") && (await notices());
    }, { what: "the reload notice" });
    assert.deepEqual(
      seen.map((n) => n.status),
      ["pending", "reloading", "success"],
    );
    assert.match(seen[0].text, /Files Changed/);
    assert.match(seen[0].text, new RegExp(PROJECT));
    assert.match(seen[0].text, /index\.ts/);
    assert.match(seen[2].text, /Reloaded/);
    assert.equal(await status(), "Connected");
    // The success notice goes away by itself.
    await waitFor(() => p.exec("return document.querySelector('[data-notice-status]') === null"), {
      what: "the notice to go",
    });
  });

  await t.test("a syntax error shows the failure with the server's own error; saving the fix reconnects with no click", async () => {
    await p.exec("window.__notices = []");
    writeFileSync(source, withFarewell.replace("async function bootstrap(): Promise<void> {", "async function bootstrap(): Promise<void> { const = ;"));
    const failed = await waitFor(async () => {
      const list = await notices();
      return list.find((n) => n.status === "error");
    }, { what: "the failure notice", timeout: 60000 });
    assert.match(failed.text, /Reload Failed/);
    // The server died at once: no attempt waited on it.
    assert.match(failed.text, /Failed to initialize MCP connection after 1 attempt:/);
    // The server's first error line, not only the exit.
    const line = await ui.text('[data-testid="reload-server-error"]');
    assert.match(line, /^SyntaxError\b.*src\/index\.ts: Variable declaration expected/);
    assert.match(failed.text, /Retry/);
    assert.equal(await status(), "Disconnected");
    // Still watched: the failure leaves the project's watcher running.
    assert.equal((await p.invoke("is_watching_project", { projectPath: folder })).ok, true);

    // Still usable meanwhile: another screen opens; the notice stays.
    await ui.click('//nav//a[span[normalize-space(.)="Resources"]]', { xpath: true });
    await ui.find('[data-screen="/resources"]');
    assert.equal(await p.exec("return document.querySelector('[data-notice-status]').dataset.noticeStatus"), "error");

    // Saving the fix is all it takes.
    await p.exec("window.__notices = []");
    writeFileSync(source, withFarewell);
    await waitFor(async () => (await status()) === "Connected", { what: "the reconnection with no click", timeout: 60000 });
    await waitFor(async () => (await seenStatuses()).at(-1) === "success", { what: "the recovered reload's notice" });
    assert.deepEqual((await seenStatuses()).filter((s, k, all) => s !== all[k - 1]), ["pending", "reloading", "success"]);
    await waitFor(() => p.exec("return document.querySelector('[data-notice-status]') === null"), {
      what: "the notice to go",
    });
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    await waitFor(async () => (await tools()).includes("farewell"), { what: "the tools after the fix" });
  });

  await t.test("the logs name the project's exchanges by the project", async () => {
    await shrinkToMinimum(p);
    await ui.click('//nav//a[span[normalize-space(.)="Logs"]]', { xpath: true });
    await ui.clickButton("All", '//*[@data-screen="/logs"]');
    const names = await waitFor(async () => {
      const shown = await p.exec(`return [...document.querySelectorAll('[data-screen="/logs"] [data-testid="log-row"][data-source="traffic"]')]
        .map((row) => row.querySelector('[data-testid="log-row-project"]')?.textContent ?? null)`);
      return shown.length > 0 && shown;
    }, { what: "the project's exchanges" });
    assert.deepEqual([...new Set(names)], [PROJECT]);
    await screenshot(p, "logs-all");
    await ui.clickButton("Traffic", '//*[@data-screen="/logs"]');
    // Pictured once the tabs' colours have settled: "All" then looks like the other unchosen tab.
    await waitFor(
      () =>
        p.exec(`const [all, server, traffic] = document.querySelectorAll('[data-screen="/logs"] [role="tab"]');
          return traffic.getAttribute("aria-selected") === "true" &&
            getComputedStyle(all).backgroundColor === getComputedStyle(server).backgroundColor`),
      { what: "the Traffic tab chosen" },
    );
    await screenshot(p, "logs-traffic");
  });

  await t.test("closed, the project is a recent project shown under ~", async () => {
    await ui.click('[data-testid="switcher-trigger"]');
    const row = `//div[@role="dialog"]//li[.//span[@data-testid="switcher-row-name" and normalize-space(.)=${xpathText(PROJECT)}]]`;
    await ui.click(`${row}//button[@aria-label="Disconnect and remove project"]`, { xpath: true });
    await ui.find('[data-screen="connection"]');
    // The project lies right in HOME, so its line reads "~/reload-app" (the home folder is read once shown).
    assert.equal(folder, join(p.home, PROJECT));
    const pathOf = () =>
      p.exec(
        `const row = [...document.querySelectorAll('[data-testid="recent-project"]')]
           .find((r) => r.querySelector('[data-testid="recent-project-name"]').textContent === arguments[0]);
         return row ? row.querySelector('[data-testid="recent-project-path"]').textContent : null`,
        [PROJECT],
      );
    await waitFor(async () => (await pathOf()) === `~/${PROJECT}`, { what: `the recent project's path as ~/${PROJECT}` });
    await screenshot(p, "recent-projects");
  });
});
