// Every screen and dialog of the real window read as assistive technology
// reads it: axe-core, injected into the page, audits each one signed out and
// signed in, and any critical or serious finding (colour contrast is the
// design's) fails with its rule, the screen and the element. Each dialog's
// centre is its own, not a screen's cover drawn over it. Two keyboard-only
// walks: the sign-in dialog opened from the sidebar on the signed-out AI Chat
// takes a typed key, and the profile menu opens and closes with Escape.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { makeFerrowynProject } from "./lib/ferrowyn-project.mjs";
import { everything } from "./lib/everything.mjs";
import { KEYS, Ui, xpathText } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";
import { signInThroughStore } from "./lib/chat-setup.mjs";
import { startStandIn } from "../fixtures/cloud/spawn-stand-in.mjs";

const AXE = readFileSync(join(repo, "tests/fixtures/node_modules/axe-core/axe.min.js"), "utf8");
const PROJECT = "audit-app";
const KEY = "vtl_live_" + "0123456789abcdef".repeat(4);

/** A local server that takes requests and answers none until `drop()`: an update download that never ends. */
async function hangingServer() {
  const held = new Set();
  const server = createServer((req) => held.add(req.socket));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/latest.json`,
    requests: () => held.size,
    drop: () => held.forEach((socket) => socket.destroy()),
    stop: () => {
      held.forEach((socket) => socket.destroy());
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

/** The OpenAPI document of the spec fixtures, served on a loopback port. */
async function serveSpec() {
  const text = readFileSync(join(repo, "tests/fixtures/spec-import/petstore.yaml"), "utf8");
  const server = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "application/yaml", "Access-Control-Allow-Origin": "*" });
    res.end(text);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/petstore.yaml`, stop: () => new Promise((resolve) => server.close(resolve)) };
}

test("every screen and dialog reads right to assistive technology", async (t) => {
  const cloud = await startStandIn("cloud");
  const gateway = await startStandIn("gateway");
  const feed = await hangingServer();
  const spec = await serveSpec();
  t.after(() => Promise.all([cloud.stop(), gateway.stop(), feed.stop(), spec.stop()]));
  await gateway.state({ update: { version: "9.9.9", notes: "Audited build", releaseUrl: "http://127.0.0.1/release", forceUpdate: false } });

  const p = await new Program({ env: { QUILLORY_UPDATER_ENDPOINT: feed.url } }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  makeFerrowynProject(p.home, PROJECT);
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await shrinkToMinimum(p);
  // The cloud is this run's stand-in, as a changed setting would point it, before anything asks it.
  await p.exec(
    `localStorage.setItem("vantrel_api_url", arguments[0] + "/api/v1"); localStorage.setItem("vantrel_auth_url", arguments[0] + "/lumbra/auth/login");`,
    [cloud.origin],
  );

  const findings = [];
  /** Audits what the window shows now as `state`; a critical or serious finding is kept for the end. */
  async function audit(state) {
    await p.exec(`if (!window.axe) {\n${AXE}\n}`);
    const found = await p.execAsync(
      `const done = arguments[arguments.length - 1];
       // Widgets' frames are the servers' own pages; colour contrast is the design's.
       window.axe
         .run(document, { iframes: false, resultTypes: ["violations"], rules: { "color-contrast": { enabled: false } } })
         .then((r) => done(r.violations.filter((v) => v.impact === "critical" || v.impact === "serious")
           .map((v) => ({ rule: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 4).map((n) => n.target.join(" ")) }))),
           (e) => done([{ rule: "axe failed", impact: "critical", help: String(e), nodes: [] }]));`,
    );
    if (process.env.A11Y_DEBUG) console.error(state, JSON.stringify(found));
    for (const v of found) findings.push(`${state}: ${v.rule} (${v.impact}, ${v.help}) at ${v.nodes.join(" | ")}`);
  }

  const dialogSelector = (name) => `[role="dialog"][aria-label=${JSON.stringify(name)}], [role="alertdialog"][aria-label=${JSON.stringify(name)}]`;
  /** Waits for the dialog named `name`, checks that the point at its centre is its own, and audits it. */
  async function auditDialog(name, state = `the ${name} dialog`) {
    const selector = dialogSelector(name);
    await ui.find(selector);
    // Opening dialogs fade or slide in: measured once it has stopped moving.
    await waitFor(
      () =>
        p.exec(
          `const el = document.querySelector(arguments[0]);
           const box = JSON.stringify(el.getBoundingClientRect());
           const same = window.__lastBox === box;
           window.__lastBox = box;
           return same && el.getAnimations({ subtree: true }).every((a) => a.playState !== "running");`,
          [selector],
        ),
      { what: `${name} to settle` },
    );
    const hit = await p.exec(
      `const el = document.querySelector(arguments[0]);
       const r = el.getBoundingClientRect();
       const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return el.contains(at) ? null : at ? at.outerHTML.slice(0, 160) : "nothing";`,
      [selector],
    );
    assert.equal(hit, null, `the centre of "${name}" is another element's`);
    await audit(state);
  }

  /** The canvas from the sidebar's "App" header, which also folds its group: left unfolded. */
  async function openApp() {
    await ui.click('[data-testid="nav-app"]');
    await ui.find('[data-screen="/"]');
    if ((await p.exec(`return document.querySelector('[data-testid="nav-app"]').getAttribute("aria-expanded")`)) === "false") await ui.click('[data-testid="nav-app"]');
  }

  async function screen(route, label, ready) {
    if (route === "/") await openApp();
    else await ui.openScreen(label);
    await ui.find(`[data-screen="${route}"]`);
    if (ready) await ready();
    await audit(`${label} (${route})`);
  }

  const dialogGone = (name) => waitFor(async () => !(await p.exec("return !!document.querySelector(arguments[0])", [dialogSelector(name)])), { what: `${name} to close` });
  const escapeCloses = async (name) => {
    await ui.press(KEYS.escape);
    await dialogGone(name);
  };
  const focused = () => p.exec("const el = document.activeElement; return el ? el.outerHTML.slice(0, 120) : 'nothing'");
  /** Presses Tab until `selector` has the focus, as a keyboard user gets to a control. */
  async function tabTo(selector, { xpath = false, most = 80 } = {}) {
    const there = () =>
      p.exec(
        `const [s, xpath] = arguments;
         const el = xpath ? document.evaluate(s, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue : document.querySelector(s);
         return !!el && document.activeElement === el;`,
        [selector, xpath],
      );
    for (let i = 0; i < most; i++) {
      if (await there()) return;
      await ui.press(KEYS.tab);
    }
    assert.fail(`${most} Tabs did not reach ${selector}; the focus is on ${await focused()}`);
  }

  await t.test("signed out, before a project opens", async () => {
    await audit("the start screen");
    await ui.click('button[aria-label="Filter by connection type"]');
    await ui.find('[data-screen="connection"] [role="menu"]');
    await audit("the start screen's connection filter");
    await ui.click('button[aria-label="Filter by connection type"]');
    await ui.openAddServer();
    for (const tab of ["Recent", "Zandor Project", "Other Project"]) {
      await ui.click(`//div[@role="dialog"]//button[@role="tab" and normalize-space(.)=${xpathText(tab)}]`, { xpath: true });
      await auditDialog("Add Server", `Add Server, ${tab}`);
    }
    await escapeCloses("Add Server");

    await ui.openAppWizard();
    await auditDialog("Generate MCP App", "the app wizard, API to MCP");
    await ui.click('//div[@role="dialog"]//button[@role="tab" and normalize-space(.)="Create App"]', { xpath: true });
    await auditDialog("Generate MCP App", "the app wizard, Create App");
    await ui.clickButton("Create Zandor Project", '//div[@role="dialog" and @aria-label="Generate MCP App"]');
    await ui.find('[data-testid="system-check"]', { timeout: 30000 });
    await auditDialog("Create MCP Project", "the new-project wizard");
    await ui.clickButton("Cancel", '//div[@role="dialog" and @aria-label="Create MCP Project"]');
    await dialogGone("Create MCP Project");

    await ui.openAppWizard();
    await ui.click('//div[@role="dialog"]//button[@role="tab" and normalize-space(.)="API to MCP"]', { xpath: true });
    await ui.type('[role="dialog"] input[aria-label="API description URL"]', spec.url);
    await ui.clickButton("Continue with Swagger", '//div[@role="dialog" and @aria-label="Generate MCP App"]');
    await ui.find('[data-testid="spec-wizard"]', { timeout: 30000 });
    await auditDialog("Generate from API Spec", "the spec wizard");
    await ui.clickButton("Cancel", '//*[@data-testid="spec-wizard"]');
    await dialogGone("Generate from API Spec");
    if (await p.exec(`return !!document.querySelector(arguments[0])`, [dialogSelector("Generate MCP App")])) {
      await ui.click('//div[@role="dialog" and @aria-label="Generate MCP App"]//button[@aria-label="Close"]', { xpath: true });
      await dialogGone("Generate MCP App");
    }

    await ui.click('//header//button[normalize-space(.)="Sign In"]', { xpath: true });
    await auditDialog("Sign in to Quillory", "the sign-in dialog from the start screen");
    await escapeCloses("Sign in to Quillory");
  });

  await t.test("signed out, with a project open", async () => {
    await ui.addServerTab({ name: "Everything", command: `${everything} stdio` });
    await screen("/", "App", () => ui.find('[data-node-id^="tool-"]', { timeout: 30000 }));
    await ui.click('[data-node-id="tool-echo"]', { timeout: 30000 });
    await auditDialog("echo", "the canvas tool panel");
    await escapeCloses("echo");

    await screen("/tools", "Tools", () => ui.find('[data-screen="/tools"] [data-tool="echo"]', { timeout: 30000 }));
    await ui.pickTool("echo");
    await audit("Tools, a tool's form");
    await screenshot(p, "a11y-tools-sidebar");
    await screen("/resources", "Resources", () => ui.find('[data-testid="resource-code"]', { timeout: 30000 }));
    await screenshot(p, "a11y-resources");
    await screen("/prompts", "Prompts", () => ui.find('[data-prompt="simple-prompt"]', { timeout: 30000 }));
    await ui.click('[data-prompt="simple-prompt"] button');
    await ui.clickButton("Run Prompt", '//li[@data-prompt="simple-prompt"]');
    await ui.find("//*[normalize-space(.)='Execution Results']", { xpath: true, timeout: 30000 });
    await audit("Prompts, a prompt's result");
    await screen("/tasks", "Tasks");
    await screen("/skills", "Skills");
    for (const [button, dialog] of [
      ["Create Skill Manually", "Create Skill"],
      ["Upload Skill Folder", "Upload Skill"],
    ]) {
      await ui.click(`[data-screen="/skills"] button[aria-label="${button}"]`);
      await auditDialog(dialog);
      await escapeCloses(dialog);
    }
    await screen("/test-cases", "Test Cases", () => ui.find('[data-testid="sign-in-gate"]'));
    await screen("/health", "Health");
    await screen("/logs", "Logs");
    await screen("/auth", "Authentication");
    await screen("/settings", "Settings");
    await ui.clickButton("Clear All Data");
    await auditDialog("Clear All Data", "the question before all data is cleared");
    await escapeCloses("Clear All Data");

    await ui.click('[data-testid="switcher-trigger"]');
    await auditDialog("Select Project", "the project switcher");
    await escapeCloses("Select Project");
    await ui.clickButton("Support");
    await auditDialog("Support");
    await escapeCloses("Support");
  });

  await t.test("signed out on AI Chat, the sidebar's sign-in takes a typed key from the keyboard alone", async () => {
    await screen("/chat", "AI Chat", () => ui.find('[data-testid="sign-in-gate"]'));
    const button = '[data-testid="sign-in-button"]';
    await tabTo(button);
    await ui.press(KEYS.enter);
    await waitFor(() => p.exec("return document.activeElement?.id === 'vantrel-api-key'"), { what: "the focus in the key field" });
    await auditDialog("Sign in to Quillory", "the sign-in dialog over AI Chat's gate");
    // What the pointer meets on the key field is the key field, not the gate.
    assert.equal(
      await p.exec(`const field = document.getElementById("vantrel-api-key");
        const r = field.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === field;`),
      true,
    );
    await p.cmd("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [...KEY].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]) }],
    });
    await waitFor(async () => (await p.exec("return document.getElementById('vantrel-api-key').value")) === KEY, { what: "the typed key in the field" });
    await screenshot(p, "a11y-sign-in-over-chat-gate");
    await escapeCloses("Sign in to Quillory");
    assert.equal(await p.exec("return document.activeElement === document.querySelector(arguments[0])", [button]), true, `the focus went to ${await focused()}`);

    await ui.clickButton("Sign In to Vantrel");
    await auditDialog("Sign in to Quillory", "the sign-in dialog from AI Chat's gate");
    await escapeCloses("Sign in to Quillory");
  });

  await t.test("signed in", async () => {
    await signInThroughStore(p, cloud, gateway);
    await screen("/chat", "AI Chat", () => ui.find('[data-screen="/chat"] [role="tablist"]', { timeout: 30000 }));
    // A second chat tab, so each tab carries its close mark.
    await ui.click('button[aria-label="New chat tab"]');
    await ui.find('[role="menu"][aria-label="New Chat Tab"]');
    await audit("AI Chat's new-tab menu");
    await ui.click('//div[@role="menu"]//button[normalize-space(.)="All Projects"]', { xpath: true });
    await waitFor(() => p.exec(`return document.querySelectorAll('[data-screen="/chat"] [role="tab"]').length === 2`), { what: "the second chat tab" });
    await audit("AI Chat with two chat tabs");
    await screenshot(p, "a11y-chat-tab-bar");
    await ui.click('//button[.//*[normalize-space(.)="args-prompt"]]', { xpath: true, timeout: 30000 });
    await auditDialog("args-prompt", "the chat's prompt arguments");
    await escapeCloses("args-prompt");
    await screen("/test-cases", "Test Cases", () => ui.find('button[aria-label="Add Test Case"]'));
    await ui.click('button[aria-label="Add Test Case"]');
    await ui.find('[data-testid="test-case-editor"]');
    await audit("the test-case editor");
    await ui.click('button[aria-label="Delete All Test Cases"]');
    await auditDialog("Delete All Test Cases", "the question before all test cases are deleted");
    await escapeCloses("Delete All Test Cases");
    await screen("/settings", "Settings");

    // The update the gateway offers, a moment after the sign-in.
    await ui.find("//*[normalize-space(.)='Version 9.9.9 is ready to install']", { xpath: true, timeout: 30000 });
    await audit("the update prompt");
    await ui.clickButton("Update");
    await auditDialog("Update Available", "the update dialog");
    await ui.clickButton("Update Now");
    await ui.find('[data-testid="update-progress"] [role="progressbar"]');
    await waitFor(() => feed.requests() > 0, { what: "the update check to reach the feed" });
    await auditDialog("Update Available", "the update dialog, downloading");
    await screenshot(p, "a11y-update-downloading");
    feed.drop();
    await ui.find("//button[normalize-space(.)='Try Again']", { xpath: true, timeout: 30000 });
    await ui.clickButton("Remind Later");
    await dialogGone("Update Available");
  });

  await t.test("signed in, the profile menu opens and closes from the keyboard alone", async () => {
    const button = '[data-testid="profile-menu"] button[aria-haspopup="dialog"]';
    const menu = '[data-testid="profile-menu-panel"]';
    const menuShown = () => p.exec("return !!document.querySelector(arguments[0])", [menu]);
    const onButton = () => p.exec("return document.activeElement === document.querySelector(arguments[0])", [button]);
    await ui.find(button);
    await tabTo(button);
    // Escape from the menu's own first control, and after Tab moved on inside it.
    for (const tabs of [0, 1]) {
      await ui.press(KEYS.enter);
      await waitFor(menuShown, { what: "the profile menu" });
      await waitFor(() => p.exec("const m = document.querySelector(arguments[0]); return !!m && m.contains(document.activeElement)", [menu]), {
        what: "the focus in the profile menu",
      });
      for (let i = 0; i < tabs; i++) await ui.press(KEYS.tab);
      assert.equal(await p.exec("return document.querySelector(arguments[0]).contains(document.activeElement)", [menu]), true);
      if (tabs === 0) {
        const hit = await p.exec(`const m = document.querySelector(arguments[0]); const r = m.getBoundingClientRect();
          return m.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))`, [menu]);
        assert.equal(hit, true, "the profile menu's centre is another element's");
        await screenshot(p, "a11y-profile-menu");
        await audit("the profile menu");
      }
      await ui.press(KEYS.escape);
      await waitFor(async () => !(await menuShown()), { what: `the menu to close on Escape after ${tabs} Tab` });
      assert.equal(await onButton(), true, `the focus went to ${await focused()}`);
    }
    // Its question before signing out, over the menu.
    await ui.click(button);
    await ui.clickButton("Disconnect from Vantrel");
    await auditDialog("Disconnect from Vantrel", "the question before signing out");
    await escapeCloses("Disconnect from Vantrel");
    await ui.press(KEYS.escape);
    await waitFor(async () => !(await menuShown()), { what: "the menu to close" });

    // The collapsed sidebar, with the menu opened from the user's initials.
    await ui.click('button[aria-label="Collapse Sidebar"]');
    await ui.find('[data-testid="sidebar"][data-collapsed="true"]');
    await audit("the collapsed sidebar");
    await ui.click('[data-testid="profile-menu"] button[aria-haspopup="dialog"]');
    await waitFor(menuShown, { what: "the profile menu beside the collapsed sidebar" });
    assert.equal(
      await p.exec(`const m = document.querySelector(arguments[0]); const r = m.getBoundingClientRect();
        return m.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))`, [menu]),
      true,
      "the centre of the profile menu beside the collapsed sidebar is another element's",
    );
    await audit("the profile menu beside the collapsed sidebar");
    await screenshot(p, "a11y-profile-menu-collapsed");
    await ui.press(KEYS.escape);
    await waitFor(async () => !(await menuShown()), { what: "the menu to close" });
    await ui.click('button[aria-label="Expand Sidebar"]');
    await ui.find('[data-testid="sidebar"][data-collapsed="false"]');
  });

  await t.test("signed in, the deployment dialog", async () => {
    // The upload address is held back, so the dialog stays at its first step with its progress bar.
    await cloud.script("POST /api/v1/lumbra/deployments/presign", { hold: "never", status: 500, body: {} });
    await ui.clickButton("Add / Manage Projects");
    await ui.clickButton("Add New Project");
    await ui.click('//div[@role="dialog"]//button[@role="tab" and normalize-space(.)="Zandor Project"]', { xpath: true });
    await ui.click(`//button[@data-testid="browse-entry" and span[normalize-space(.)="${PROJECT}"]]`, { xpath: true });
    await ui.clickButton("Open Project");
    await waitFor(async () => (await ui.label()) === PROJECT, { what: "the project's tab" });
    await ui.statusBecomes("Connected", { what: "the project's connection" });
    await openApp();
    await ui.click('[data-screen="/"] select[aria-label="Cloud project"] option[value="proj_1"]', { timeout: 30000 });
    await audit("App with the cloud area");
    await ui.clickButton("Deploy", '//*[@data-testid="cloud-area"]');
    await ui.find('[data-testid="deployment-dialog"] [role="progressbar"]');
    await auditDialog("Deploy to Vantrel", "the deployment dialog");
    await screenshot(p, "a11y-deploy-dialog");
    await escapeCloses("Deploy to Vantrel");
    // The run goes on without display and ends at the refused upload address.
    await cloud.release("never");
  });

  assert.deepEqual(findings, [], `axe found:\n${findings.join("\n")}`);
});
