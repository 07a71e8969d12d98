// Drives the window's interface as a user does: real clicks and typing through
// WebDriver's element commands, elements found by what the user sees.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { sleep, waitFor } from "./program.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** WebDriver's codes of the keys the tests press. */
export const KEYS = {
  tab: "\uE004",
  enter: "\uE007",
  shift: "\uE008",
  escape: "\uE00C",
  space: "\uE00D",
  end: "\uE010",
  backspace: "\uE003",
  delete: "\uE017",
  arrowUp: "\uE013",
  arrowDown: "\uE015",
};

/** An XPath string literal for any text. */
export function xpathText(text) {
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

export class Ui {
  constructor(program) {
    this.p = program;
  }

  /** Waits for the first element matching the CSS selector or XPath; answers its id. */
  async find(selector, { xpath = false, timeout = 20000 } = {}) {
    return waitFor(
      async () => {
        const r = await this.p.raw("POST", `/session/${this.p.session}/element`, {
          using: xpath ? "xpath" : "css selector",
          value: selector,
        });
        return r.value && r.value[ELEMENT];
      },
      { timeout, what: selector },
    );
  }

  /** Clicks once the element takes the click: a fading splash or an opening dialog may cover it for a moment. */
  async click(selector, options = {}) {
    await waitFor(
      async () => {
        const id = await this.find(selector, options);
        await this.p.cmd("POST", `/element/${id}/click`, {});
        return true;
      },
      { timeout: options.timeout ?? 20000, what: `a click on ${selector}` },
    );
  }

  /** Clicks the button whose visible text is exactly `text` (inside `within`, an XPath prefix). */
  clickButton(text, within = "") {
    return this.click(`${within}//button[normalize-space(.)=${xpathText(text)}]`, { xpath: true });
  }

  async type(selector, text, options = {}) {
    const id = await this.find(selector, options);
    await this.p.cmd("POST", `/element/${id}/clear`, {});
    await this.p.cmd("POST", `/element/${id}/value`, { text });
  }

  /**
   * Types like a user, key by key, into a field that may hold a default or an
   * earlier value: its text is deleted with Backspace (a WebDriver clear
   * bypasses the page's input handling), then the new text typed.
   */
  async retype(selector, text) {
    const id = await this.find(selector);
    const value = () => this.p.exec("return document.querySelector(arguments[0]).value", [selector]);
    const length = (await value()).length;
    await this.p.cmd("POST", `/element/${id}/value`, { text: "\uE010" + "\uE003".repeat(length) + text });
    await waitFor(async () => (await value()) === text, { what: `${selector} to read ${JSON.stringify(text)}` });
  }

  typeXpath(selector, text) {
    return this.type(selector, text, { xpath: true });
  }

  /** Presses a key on the keyboard (with Shift held), wherever the focus is, as a user does. */
  async press(key, { shift = false } = {}) {
    const press = [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
    const actions = shift ? [{ type: "keyDown", value: KEYS.shift }, ...press, { type: "keyUp", value: KEYS.shift }] : press;
    await this.p.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  /** Types `text` key by key wherever the focus is, as a user does. */
  async typeKeys(text) {
    const actions = [...text].flatMap((key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }]);
    await this.p.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  /** What has the focus, shortly, for a failure's message. */
  focused() {
    return this.p.exec("const el = document.activeElement; return el ? el.outerHTML.slice(0, 200) : null");
  }

  /**
   * Presses Tab (Shift+Tab with `back`) until the focus is on an element the
   * CSS selector matches, whose text (trimmed) is `text` or holds `contains`
   * when given; answers the number of presses. Fails after `max` presses.
   */
  async tabTo(selector, { text, contains, back = false, max = 80 } = {}) {
    const there = () =>
      this.p.exec(
        `const [selector, text, contains] = arguments;
         const el = document.activeElement;
         if (!el || !el.matches(selector)) return false;
         const shown = el.textContent.trim();
         return (text === null || shown === text) && (contains === null || shown.includes(contains));`,
        [selector, text ?? null, contains ?? null],
      );
    for (let presses = 0; presses <= max; presses++) {
      if (await there()) return presses;
      await this.press(KEYS.tab, { shift: back });
    }
    throw new Error(`${back ? "Shift+Tab" : "Tab"} did not reach ${selector} ${text ?? contains ?? ""} in ${max} presses; the focus is on ${await this.focused()}`);
  }

  /**
   * Checks that the focused element draws the program's ring (a solid 2 px
   * outline). A card's transitions animate the ring in: it is read once it
   * stands. The engine draws focus styles only in the active window; while
   * another test's window has the display's focus the ring cannot be seen,
   * and the check says so in the test's output instead of failing.
   */
  async expectRing(t, what = "") {
    const read = () =>
      this.p.exec("const style = getComputedStyle(document.activeElement); return { drawn: `${style.outlineStyle} ${style.outlineWidth}`, active: document.hasFocus() }");
    const seen = await waitFor(
      async () => {
        const now = await read();
        return (now.drawn === "solid 2px" || !now.active) && now;
      },
      { timeout: 5000, what: "the ring" },
    ).catch(read);
    if (!seen.active) {
      t.diagnostic(`the window is not the active one: the ring of ${what || "the focused element"} was not checked`);
      return;
    }
    assert.equal(seen.drawn, "solid 2px", `the ring of ${what || (await this.focused())}`);
  }

  text(selector) {
    return this.p.exec("const el = document.querySelector(arguments[0]); return el ? el.textContent : null", [selector]);
  }

  /**
   * Waits until the start splash has gone, so clicks reach the screen below it.
   * Before hydration there is no splash yet either: the splash marks its end in
   * session storage, so wait for that mark too.
   */
  async splashGone() {
    await waitFor(
      () =>
        this.p.exec(
          "return document.querySelector('[data-testid=\"splash\"]') === null && sessionStorage.getItem('zandor_splash_shown') !== null",
        ),
      { what: "the splash to end" },
    );
  }

  /**
   * Opens a dialog from a card of the connection screen ("Add Server",
   * "Generate"). A click that lands before the page has hydrated is lost, so
   * click again until the dialog is there.
   */
  async openFromCard(card, dialog) {
    const opened = () => this.p.exec(`return !!document.querySelector(arguments[0])`, [`[role="dialog"][aria-label="${dialog}"]`]);
    await waitFor(
      async () => {
        if (await opened()) return true;
        await this.click(`//button[span[1][normalize-space(.)="${card}"]]`, { xpath: true, timeout: 5000 });
        await sleep(300);
        return opened();
      },
      { timeout: 30000, what: `the "${dialog}" dialog` },
    );
  }

  openAddServer() {
    return this.openFromCard("Add Server", "Add Server");
  }

  // ---- the sidebar and its project switcher ----

  /** The active project's name on the switcher. */
  label() {
    return this.text('[data-testid="switcher-label"]');
  }

  /** The sidebar's connection status of the active tab. */
  status() {
    return this.text('[data-testid="connection-status"]');
  }

  /** Opens a screen from the sidebar by its item's text. */
  openScreen(item) {
    return this.click(`//nav//a[span[normalize-space(.)=${xpathText(item)}]]`, { xpath: true });
  }

  /** Waits for the active tab to read `state` ("Connected", "Disconnected"). */
  statusBecomes(state, { what = state, timeout = 40000 } = {}) {
    return waitFor(async () => (await this.status()) === state, { what, timeout });
  }

  /** Adds a server from the switcher's "Add New Project" and waits for its tab. */
  async addFromSwitcher(record) {
    await this.clickButton("Add / Manage Projects");
    await this.clickButton("Add New Project");
    await this.addOtherProject(record);
    await waitFor(async () => (await this.label()) === record.name, { what: `the ${record.name} tab` });
  }

  /** The switcher window's row of the tab named `name`, as an XPath. */
  switcherRow(name) {
    return `//div[@role="dialog"]//li[@data-testid="switcher-row"][.//span[@data-testid="switcher-row-name" and normalize-space(.)=${xpathText(name)}]]`;
  }

  /** Chooses the tab named `name` in the switcher. */
  async switchTo(name) {
    await this.click('[data-testid="switcher-trigger"]');
    await this.click(`${this.switcherRow(name)}//span[@data-testid="switcher-row-name"]`, { xpath: true });
    await waitFor(async () => (await this.label()) === name, { what: `the switch to ${name}` });
  }

  closeSwitcher() {
    return this.click('//div[@role="dialog" and @aria-label="Select Project"]//button[@aria-label="Close"]', { xpath: true });
  }

  /** The app wizard, from the "Generate" card. */
  openAppWizard() {
    return this.openFromCard("Generate", "Generate MCP App");
  }

  /**
   * Adds a server as a user does: from the connection screen's card while no
   * tab is open, else from the switcher; waits until its tab is the active one.
   */
  async addServer(server) {
    if (await this.p.exec(`return !!document.querySelector('[data-screen="connection"]')`)) {
      await this.openAddServer();
    } else {
      await this.clickButton("Add / Manage Projects");
      await this.clickButton("Add New Project");
    }
    await this.addOtherProject(server);
    await waitFor(async () => (await this.label()) === server.name, { what: `the ${server.name} tab` });
  }

  /** Adds a server as a new tab (see addServer) and waits until that tab is connected. */
  async addServerTab(server) {
    await this.addServer(server);
    await this.statusBecomes("Connected", { what: `the ${server.name} connection` });
  }

  /** Opens a tool's form from the tools screen, back from the tool last chosen first. */
  async pickTool(tool) {
    await this.openScreen("Tools");
    if (await this.text('[data-testid="selected-tool"]')) await this.clickButton("← Back to Tools");
    await this.click(`[data-screen="/tools"] [data-tool="${tool}"]`, { timeout: 30000 });
    await waitFor(async () => (await this.text('[data-testid="selected-tool"]')) === tool, { what: `the ${tool} form` });
  }

  /**
   * Adds a server through the open "Add Server" dialog's "Other Project" tab:
   * a command line with environment variables, or a URL with a bearer token.
   */
  async addOtherProject({ name, command, url, env = {}, token }) {
    const dialog = '//div[@role="dialog" and @aria-label="Add Server"]';
    await this.click(`${dialog}//button[@role="tab" and normalize-space(.)="Other Project"]`, { xpath: true });
    await this.type('[role="dialog"] input[placeholder="e.g. My Custom Server"]', name);
    if (url !== undefined) {
      await this.click('[role="dialog"] select option[value="http"]');
      await this.type('[role="dialog"] input[placeholder="http://localhost:8080/mcp"]', url);
      if (token !== undefined) {
        await this.click(`${dialog}//button[span[normalize-space(.)="Authentication"]]`, { xpath: true });
        await this.click(`${dialog}//label[normalize-space(.)="Bearer Token"]/input`, { xpath: true });
        await this.type('[role="dialog"] input[aria-label="Bearer token"]', token);
      }
    } else {
      await this.type('[role="dialog"] input[placeholder="uvx mcp-server-name"]', command);
      const variables = Object.entries(env);
      if (variables.length > 0) await this.click(`${dialog}//button[span[normalize-space(.)="Environment Variables"]]`, { xpath: true });
      for (const [index, [key, value]] of variables.entries()) {
        await this.clickButton("Add Variable", dialog);
        const row = `(${dialog}//input[@aria-label="Variable name"])[${index + 1}]`;
        await this.typeXpath(row, key);
        await this.typeXpath(`${row}/following-sibling::input[@aria-label="Value"]`, value);
      }
    }
    await this.click(`${dialog}//button[@type="submit"]`, { xpath: true });
  }
}

/** Starts the SDK HTTP fixture on a free loopback port; answers {port, stop()}. */
export async function startHttpFixture(script, args = []) {
  // The fixture ends when its standard input does, so it gets a pipe that stays open.
  const child = spawn(process.execPath, [script, "0", ...args], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let text = "";
    child.once("exit", (code) => reject(new Error(`HTTP fixture exited with ${code}`)));
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(Number(text.split("\n")[0]));
    });
  });
  return {
    port,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", resolve);
        child.kill("SIGTERM");
      }),
  };
}
