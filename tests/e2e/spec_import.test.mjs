// A project generated from an API description, as a user would: from the
// start screen's "Generate" card, the "API to MCP" tab reads an OpenAPI
// document from a local address, the spec wizard lists its operations,
// generates the project through the Ferrowyn tool from the local registry with
// its live log, and the new project connects and lists the generated tools. An
// address that answers 404 shows its text in the app wizard's error box.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { linkFrameworkStandIns } from "./lib/ferrowyn-project.mjs";
import { registryHome, startRegistry } from "./lib/registry.mjs";
import { KEYS, Ui } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const DOCUMENT = readFileSync(join(repo, "tests/fixtures/spec-import/petstore.yaml"), "utf8");

function serveDocument() {
  const server = createServer((req, res) => {
    if (req.url === "/openapi.yaml") {
      res.writeHead(200, { "content-type": "application/yaml" });
      res.end(DOCUMENT);
    } else {
      res.writeHead(404, { "content-type": "text/plain" });
      res.end("not here");
    }
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() })),
  );
}

test("generating a project from an OpenAPI document", async (t) => {
  const registry = await startRegistry();
  t.after(() => registry.stop());
  const docs = await serveDocument();
  t.after(() => docs.stop());
  const home = mkdtempSync(join(tmpdir(), "quillory-e2e-"));
  const p = await new Program({ home, env: registryHome(home, registry) }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const appWizard = '//div[@role="dialog" and @aria-label="Generate MCP App"]';
  const wizard = '//*[@data-testid="spec-wizard"]';

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  // The wizard at the window's smallest size: its pages must fit there.
  await shrinkToMinimum(p);
  await ui.openAppWizard();
  // The dialog opens on "API to MCP".
  await ui.find(`${appWizard}//button[@role="tab" and @aria-selected="true" and normalize-space(.)="API to MCP"]`, { xpath: true });

  // The Postman drop zone is reached by Tab and drawn with the ring like any control.
  await ui.tabTo('[role="dialog"] [data-testid="drop-zone"]');
  await ui.expectRing(t, "the drop zone");
  await screenshot(p, "app-wizard-drop-zone-focus");

  const importFrom = async (url) => {
    await ui.type('[role="dialog"] input[aria-label="API description URL"]', url);
    await ui.clickButton("Continue with Swagger", appWizard);
  };

  await t.test("an address that answers 404 shows its text in the error box", async () => {
    await importFrom(`${docs.url}/missing.yaml`);
    const shown = await waitFor(() => ui.text('[role="dialog"] [role="alert"]'), { what: "the import error" });
    assert.match(shown, /^Failed to fetch OpenAPI spec: 404/);
    assert.equal(await p.exec(`return !!document.querySelector('[data-testid="spec-wizard"]')`), false);
  });

  await t.test("the document's operations are listed, grouped by tag", async () => {
    await importFrom(`${docs.url}/openapi.yaml`);
    await ui.find(wizard, { xpath: true });
    const listed = await waitFor(
      () =>
        p.exec(`const w = document.querySelector('[data-testid="spec-wizard"]');
          return w && { collections: [...w.querySelectorAll("[data-collection]")].map((c) => c.dataset.collection),
                        name: w.querySelector('input[placeholder="my-api-mcp"]').value,
                        folder: w.querySelector('[data-testid="current-folder"]').textContent,
                        counts: w.textContent.match(/\\d+ of \\d+ selected/)[0] }`),
      { what: "the wizard's first step" },
    );
    assert.deepEqual(listed.collections, ["Pets", "Default"]);
    assert.equal(listed.name, "corner-pet-shop");
    assert.equal(listed.counts, "4 of 4 selected");
    await waitFor(async () => (await ui.text('[data-testid="current-folder"]')) === p.home, { what: "the home folder" });
  });

  await t.test("a collection folds and opens again from the keyboard", async (st) => {
    const fold = '[data-testid="spec-wizard"] [data-collection="Pets"] button[aria-expanded]';
    const shown = () => p.exec(`return [document.querySelector(arguments[0]).getAttribute("aria-expanded"), document.querySelectorAll('[data-collection="Pets"] [data-api]').length]`, [fold]);
    await ui.tabTo(fold);
    await ui.expectRing(st);
    const [, listed] = await shown();
    assert.ok(listed > 0);
    await ui.press(KEYS.enter);
    await waitFor(async () => (await shown()).join() === "false,0", { what: "the folded collection" });
    await ui.press(KEYS.space);
    await waitFor(async () => (await shown()).join() === `true,${listed}`, { what: "the collection open again" });
    await screenshot(p, "spec-wizard-fold-focus");
  });

  await t.test("the required project name is required", async () => {
    const name = 'input[placeholder="my-api-mcp"]';
    const generateDisabled = () =>
      p.exec(`return [...document.querySelectorAll('[data-testid="spec-wizard"] button')].find((b) => b.textContent === "Generate Project").disabled`);
    await ui.type(name, "   ");
    await waitFor(async () => (await ui.text('[data-testid="name-problem"]')) === "Project name is required", { what: "the missing name" });
    assert.equal(await generateDisabled(), true);
    await ui.type(name, "corner-pet-shop");
    await waitFor(async () => (await generateDisabled()) === false, { what: "Generate Project" });
    assert.equal(await ui.text('[data-testid="name-problem"]'), null);
  });

  let folder;
  await t.test("generation shows the live log and ends on the summary", async () => {
    await ui.clickButton("Generate Project", wizard);
    // Every line the log shows, kept past the step that shows them.
    await p.exec(`window.__specLog = [];
      new MutationObserver(() => {
        const rows = document.querySelectorAll('[data-testid="spec-log-line"]');
        rows.forEach((row, i) => { window.__specLog[i] = row.dataset.type + ": " + row.textContent.slice(1); });
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await ui.clickButton("Start", wizard);
    await waitFor(() => p.exec(`return document.querySelector('[data-testid="spec-wizard"]').dataset.status !== "creating"`), {
      what: "the generation to end",
      timeout: 240000,
      interval: 500,
    });
    const status = await p.exec(`return document.querySelector('[data-testid="spec-wizard"]').dataset.status`);
    const summary = await ui.text('[data-testid="project-summary"]');
    assert.equal(status, "success", await ui.text('[data-testid="spec-log"]'));
    folder = join(p.home, "corner-pet-shop");
    assert.match(summary, new RegExp(folder));
    assert.match(summary, /4 tools generated/);
    await ui.find(`${wizard}//*[normalize-space(.)="Project Created!"]`, { xpath: true });
    await screenshot(p, "spec-wizard-last-page");
    // Said once, by the button itself.
    assert.equal(
      await p.exec(`return [...document.querySelectorAll('[data-testid="spec-wizard"] *')].filter((el) => el.children.length === 0 && el.textContent.trim() === "Open in Quillory").length`),
      1,
    );
    const log = await p.exec("return window.__specLog");
    assert.equal(log[0], 'info: Generating project "corner-pet-shop" from openapi spec...');
    assert.equal(log[1], "info: Selected 4 APIs from 2 collections");
    for (const line of [
      "info: Running: npx @ferrowyn/cli@latest init corner-pet-shop --template typescript-starter --description corner-pet-shop MCP server --author Quillory",
      `stdout: Ferrowyn CLI ${registry.version}`,
      "info: ✓ Generated module 'Pets' with 3 tools",
      "info: ✓ Generated module 'Default' with 1 tools",
      "info: ✓ Registered all modules in app.module.ts",
    ])
      assert.ok(log.includes(line), `${line}\n in\n${log.join("\n")}`);
  });

  await t.test("the new project connects and lists its generated tools", async () => {
    // What the skipped "npm install" would have put into the project.
    linkFrameworkStandIns(folder);
    await ui.clickButton("Open in Quillory", wizard);
    await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
      what: "the project's connection",
      timeout: 60000,
    });
    await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    const tools = await waitFor(async () => {
      const listed = await p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.dataset.tool)`);
      return listed.length >= 4 && listed;
    }, { what: "the generated tools" });
    for (const name of ["list_pets", "create_pet", "get_pet", "get_health"]) assert.ok(tools.includes(name), `${name} in ${tools}`);
    // The template's example module is gone.
    assert.ok(!tools.includes("add"), String(tools));
  });
});
