// A project generated with API-key authentication, end to end as a new user
// meets it. The app wizard refuses an address that is no http or https one and
// a document that is neither JSON nor YAML; a Swagger 2 document whose key
// scheme names its own header is generated through the Ferrowyn tool from the
// local registry, with "Response Caching" ticked. On the last step "Open
// Terminal", with no terminal program on the search path, says why; "Open in
// Quillory", started while Settings was the screen behind, lands on the new
// project's canvas. A tool call is refused until the key is set on the
// Authentication screen; then it succeeds, the API (a capture server on
// 127.0.0.1) receives the key under the document's header name, and a write
// repeated reaches the API twice.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { linkFrameworkStandIns } from "./lib/ferrowyn-project.mjs";
import { registryHome, startRegistry } from "./lib/registry.mjs";
import { Ui } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const KEY = "shop-secret";

function swagger(host) {
  return {
    swagger: "2.0",
    info: { title: "Corner Shop", version: "1.0" },
    host,
    basePath: "/api",
    schemes: ["http"],
    securityDefinitions: { shop_key: { type: "apiKey", name: "X-Shop-Key", in: "header" } },
    security: [{ shop_key: [] }],
    paths: {
      "/items": {
        get: { operationId: "listItems", tags: ["Items"], parameters: [{ name: "limit", in: "query", type: "integer" }] },
        post: { operationId: "createItem", tags: ["Items"], parameters: [{ name: "body", in: "body", required: true, schema: { type: "object" } }] },
      },
    },
  };
}

/** The API: its document, a text that is no document, and every other request recorded. */
function startApi() {
  const requests = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      if (req.url === "/swagger.json") {
        res.writeHead(200, { "content-type": "application/json" });
        return res.end(JSON.stringify(swagger(`127.0.0.1:${server.address().port}`)));
      }
      if (req.url === "/notes.txt") {
        res.writeHead(200, { "content-type": "text/plain" });
        return res.end("this is not a spec");
      }
      requests.push({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString("utf8") });
      res.writeHead(200, { "content-type": "application/json" });
      res.end('{"ok":true}');
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: `http://127.0.0.1:${server.address().port}`, requests, stop: () => server.close() })),
  );
}

/**
 * The program's search path: Node.js's tools and the shell npm runs its
 * packages' commands through, nothing else: no "which", no terminal emulator.
 */
function nodeOnlyPath(home) {
  const bin = join(home, "node-only-bin");
  mkdirSync(bin);
  for (const tool of ["node", "npm", "npx", "sh"]) {
    const found = execFileSync("sh", ["-c", `command -v ${tool}`], { encoding: "utf8" }).trim();
    symlinkSync(found, join(bin, tool));
  }
  return bin;
}

test("a generated project with API-key auth takes the key the window sets", async (t) => {
  const registry = await startRegistry();
  t.after(() => registry.stop());
  const shop = await startApi();
  t.after(() => shop.stop());
  const home = mkdtempSync(join(tmpdir(), "quillory-e2e-"));
  const env = { ...registryHome(home, registry), QUILLORY_PROGRAM_PATH: nodeOnlyPath(home) };
  const p = await new Program({ home, env }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const appWizard = '//div[@role="dialog" and @aria-label="Generate MCP App"]';
  const wizard = '//*[@data-testid="spec-wizard"]';
  const folder = join(p.home, "corner-shop");

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await shrinkToMinimum(p);

  await t.test("with Settings the last screen shown, the last tab closes and the start screen shows", async () => {
    await ui.addServerTab({ name: "helper", command: `node ${join(repo, "tests/fixtures/mcp/stdio-server.mjs")}` });
    await ui.openScreen("Settings");
    await ui.find('[data-screen="/settings"]');
    await ui.click('[data-testid="switcher-trigger"]');
    await ui.click(`${ui.switcherRow("helper")}//button[@aria-label="Disconnect and remove project"]`, { xpath: true });
    await ui.find('[data-screen="connection"]');
    assert.equal(await p.exec("return location.pathname"), "/settings/");
  });

  const importFrom = async (url) => {
    await ui.type('[role="dialog"] input[aria-label="API description URL"]', url);
    await ui.clickButton("Continue with Swagger", appWizard);
  };
  const importError = (previous) =>
    waitFor(
      async () => {
        const shown = await ui.text('[role="dialog"] [role="alert"]');
        return shown !== null && shown !== previous && shown;
      },
      { what: "the import error" },
    );

  await t.test("an address that is no http or https one is refused by name, and prose is no document", async () => {
    await ui.openAppWizard();
    await importFrom("not a url");
    const refused = await importError(null);
    assert.equal(refused, '"not a url" is not an absolute http or https address');
    await screenshot(p, "app-wizard-not-a-url");
    await importFrom(`${shop.url}/notes.txt`);
    assert.equal(await importError(refused), `The document at ${shop.url}/notes.txt (text/plain) is neither JSON nor YAML`);
    assert.equal(shop.requests.length, 0);
  });

  await t.test("the document's key scheme chooses API Key; generated with caching ticked", async () => {
    await importFrom(`${shop.url}/swagger.json`);
    await ui.find(wizard, { xpath: true });
    await waitFor(async () => (await ui.text('[data-testid="current-folder"]')) === p.home, { what: "the home folder" });
    assert.equal(await p.exec(`return document.querySelector('[data-testid="spec-wizard"] select[aria-label="Authentication"]').value`), "api-key");
    await ui.click(`${wizard}//label[.//span[normalize-space(.)="Response Caching"]]//input`, { xpath: true });
    await ui.clickButton("Generate Project", wizard);
    await ui.clickButton("Start", wizard);
    await waitFor(() => p.exec(`return document.querySelector('[data-testid="spec-wizard"]').dataset.status !== "creating"`), {
      what: "the generation to end",
      timeout: 240000,
      interval: 500,
    });
    assert.equal(await p.exec(`return document.querySelector('[data-testid="spec-wizard"]').dataset.status`), "success", await ui.text('[data-testid="spec-log"]'));
    await ui.find(`${wizard}//*[normalize-space(.)="Project Created!"]`, { xpath: true });
  });

  await t.test("Open Terminal with no terminal program on the search path says why", async () => {
    await ui.clickButton("Open Terminal", wizard);
    const shown = await waitFor(() => ui.text('[data-testid="open-failure"]'), { what: "the terminal's failure" });
    assert.equal(shown, "No supported terminal emulator found");
    await screenshot(p, "spec-wizard-terminal-failure");
  });

  await t.test("Open in Quillory lands on the new project's canvas, not on Settings", async () => {
    // What the skipped "npm install" would have put into the project, and the API's key.
    linkFrameworkStandIns(folder);
    writeFileSync(join(folder, ".env"), `API_KEY=${KEY}\n`);
    await ui.clickButton("Open in Quillory", wizard);
    await ui.find('[data-screen="/"]');
    assert.equal(await p.exec("return location.pathname"), "/");
    assert.equal(await p.exec(`return !!document.querySelector('[data-screen="/settings"]')`), false);
    await ui.statusBecomes("Connected", { what: "the project's connection", timeout: 60000 });
    assert.equal(await ui.label(), "corner-shop");
    await waitFor(() => p.exec(`return document.querySelector('[data-testid="canvas-body"]')?.dataset.state === "graph"`), { what: "the canvas" });
    await screenshot(p, "canvas-after-open-in-quillory");
  });

  const execute = async () => {
    await ui.clickButton("Execute Tool");
    await waitFor(() => ui.text('[data-testid="result-json"]'), { what: "the result", timeout: 40000 });
    const panel = await ui.text('[data-testid="result-panel"]');
    return { panel, status: /Status: (Success|Error)/.exec(panel)?.[1] };
  };

  await t.test("without a key the guard refuses the call", async () => {
    await ui.pickTool("list_items");
    const refused = await execute();
    assert.equal(refused.status, "Error", refused.panel);
    assert.match(refused.panel, /Unauthorized/);
    assert.equal(shop.requests.length, 0);
  });

  await t.test("the key set on the Authentication screen lets the call through, and the API gets it under its own name", async () => {
    await ui.openScreen("Authentication");
    await ui.click('//*[@data-testid="project-auth-card"]//button[.//p[normalize-space(.)="corner-shop"]]', { xpath: true });
    await ui.type('[data-testid="api-key-field"] input', KEY);
    await ui.clickButton("SET", '//*[@data-testid="api-key-field"]');
    await ui.find('//*[@data-testid="project-auth-card"]//span[normalize-space(.)="API KEY"]', { xpath: true });
    await screenshot(p, "auth-screen-key-set");

    // The sidebar scrolled down to its last item: Tools is brought back into view first.
    await p.exec(`[...document.querySelectorAll("nav a")].find((a) => a.textContent.trim() === "Tools").scrollIntoView()`);
    await ui.pickTool("list_items");
    const listed = await execute();
    assert.equal(listed.status, "Success", listed.panel);
    const request = await waitFor(() => shop.requests.find((r) => r.method === "GET"), { what: "the API's request" });
    assert.equal(request.url, "/api/items");
    assert.equal(request.headers["x-shop-key"], KEY);
    assert.equal(request.headers["x-api-key"], undefined);
    await screenshot(p, "tools-call-with-key");
  });

  await t.test("with caching on, a create repeated reaches the API twice", async () => {
    await ui.pickTool("create_item");
    await ui.type("#arg-body", '{"name": "pen"}');
    for (let i = 0; i < 2; i++) assert.equal((await execute()).status, "Success");
    const posts = await waitFor(() => {
      const found = shop.requests.filter((r) => r.method === "POST");
      return found.length === 2 && found;
    }, { what: "two creates at the API" });
    for (const post of posts) {
      assert.deepEqual(JSON.parse(post.body), { name: "pen" });
      assert.equal(post.headers["x-shop-key"], KEY);
    }
  });
});
