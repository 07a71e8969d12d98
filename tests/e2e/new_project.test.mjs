// A new user makes a project from the start screen: "Generate", then "Create
// App" and the new-project wizard, which runs the framework's command-line
// tool (fetched by npx from the local registry) with its live log; the project
// opens, connects and lists its tools. On the way the app wizard turns away a
// file that is not JSON with its text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor } from "./lib/program.mjs";
import { linkFrameworkStandIns } from "./lib/ferrowyn-project.mjs";
import { registryHome, startRegistry } from "./lib/registry.mjs";
import { Ui } from "./lib/ui.mjs";

const NAME = "wizard-app";
const APP_WIZARD = '//div[@role="dialog" and @aria-label="Generate MCP App"]';
const NEW_PROJECT = '//div[@role="dialog" and @aria-label="Create MCP Project"]';

test("the wizards: a file that is not JSON is refused; a new project is created, connects and lists its tools", async (t) => {
  const registry = await startRegistry();
  t.after(() => registry.stop());
  const home = mkdtempSync(join(tmpdir(), "quillory-e2e-"));
  // The tool's own npm install is skipped: the test links the framework in
  // its place below.
  const p = await new Program({ home, env: registryHome(home, registry) }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAppWizard();

  await t.test("the app wizard shows the text for a file that is not JSON", async () => {
    const notJson = join(home, "notes.json");
    writeFileSync(notJson, "just some words\n");
    const input = await ui.find('[data-testid="spec-file-input"]');
    await p.cmd("POST", `/element/${input}/value`, { text: notJson });
    await ui.find(`${APP_WIZARD}//*[@data-testid="chosen-file" and normalize-space(.)="notes.json"]`, { xpath: true });
    await ui.clickButton("Continue with Postman", APP_WIZARD);
    const alert = await waitFor(() => ui.text('[role="dialog"] [role="alert"]'), { what: "the error box" });
    assert.equal(alert, "Invalid JSON file. Please upload a valid Postman Collection v2.1 JSON.");
  });

  await t.test("the new-project wizard creates the project with a live log", async () => {
    await ui.click(`${APP_WIZARD}//button[@role="tab" and normalize-space(.)="Create App"]`, { xpath: true });
    await ui.clickButton("Create Zandor Project", APP_WIZARD);
    await ui.find(`${NEW_PROJECT}//*[@data-testid="system-check"]`, { xpath: true, timeout: 30000 });
    await waitFor(async () => (await ui.text('[data-testid="wizard-folder"]')) === home, { what: "the home folder" });
    await ui.type('input[placeholder="my-mcp-server"]', NAME);
    await ui.clickButton("Create Project", NEW_PROJECT);
    // Every log line as it appears: the log gives way to the summary on success.
    await p.exec(`window.__log = [];
      new MutationObserver(() => {
        const rows = document.querySelectorAll('[data-testid="creation-log"] [data-log-type]');
        for (const row of [...rows].slice(window.__log.length)) window.__log.push(row.dataset.logType + " " + row.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await ui.clickButton("Start", NEW_PROJECT);
    const outcome = await waitFor(
      () =>
        p.exec(`if (document.querySelector('[data-testid="project-summary"]')) return "success";
          return document.querySelector('[data-testid="creation-step"][data-status="error"]') ? "error" : null;`),
      { what: "the creation to end", timeout: 120000 },
    );
    const log = await p.exec("return window.__log");
    assert.equal(outcome, "success", log.join("\n"));
    const first = `info >Creating project "${NAME}" with template "basic"...`;
    assert.equal(log.filter((line) => line === first).length, 1, "the first line once");
    assert.equal(log[0], first);
    assert.ok(log.includes(`stdout >Ferrowyn CLI ${registry.version}`), log.join("\n"));
    assert.ok(log.some((line) => line.startsWith("stdout >") && line.includes("created src/index.ts")), log.join("\n"));
    const summary = await ui.text('[data-testid="project-summary"]');
    assert.match(summary, new RegExp(`Location${join(home, NAME)}`));
  });

  await t.test("Open in Quillory connects the project and its tools are listed", async () => {
    linkFrameworkStandIns(join(home, NAME));
    await ui.clickButton("Open in Quillory", NEW_PROJECT);
    await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
      what: "the new project's connection",
      timeout: 40000,
    });
    assert.equal(await p.exec(`return document.querySelectorAll('[role="dialog"]').length`), 0);
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    const names = await waitFor(async () => {
      const listed = await p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.dataset.tool)`);
      return listed.includes("add") && listed;
    }, { what: "the project's tools" });
    for (const tool of ["add", "subtract", "multiply", "divide"]) assert.ok(names.includes(tool), names.join(", "));
  });
});
