// The application frame in Chromium: splash once per window, theme and
// sidebar read back after a reload, navigation state and screen rebuilds.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startHarness, screenShown } from "./harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NO_SPLASH = { zandor_splash_shown: "true" };

describe("splash", () => {
  test("shows once per session and not after a reload", async () => {
    const { page, context } = await h.newPage();
    await page.goto(h.server.origin + "/");
    const splash = page.getByTestId("splash");
    await splash.waitFor({ timeout: 15000 });
    assert.equal(await page.getByTestId("splash-line").textContent(), "Initializing Quillory...");
    await splash.waitFor({ state: "detached", timeout: 5000 });
    assert.equal(await page.evaluate(() => sessionStorage.getItem("zandor_splash_shown")), "true");
    await page.reload();
    assert.equal(await screenShown(page, { connection: true }), "connection");
    await page.waitForTimeout(300);
    assert.equal(await splash.count(), 0);
    // entering the frame does not bring it back either
    assert.equal(await screenShown(page), "/");
    assert.equal(await splash.count(), 0);
    await context.close();
  });
});

describe("theme", () => {
  test("a stored theme that is not light shows dark; choosing light is stored and read back", async () => {
    const { page, context } = await h.newPage({ storage: { theme: "blue" }, session: NO_SPLASH });
    await page.goto(h.server.origin + "/tools");
    await screenShown(page);
    const isDark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
    assert.equal(await isDark(), true);
    const themeSwitch = page.getByTestId("theme-switch");
    assert.equal(await themeSwitch.getAttribute("title"), "Switch to light theme");
    assert.match(await themeSwitch.textContent(), /Light theme/);
    await themeSwitch.click();
    assert.equal(await page.evaluate(() => localStorage.getItem("theme")), "light");
    assert.equal(await isDark(), false);
    assert.equal(await themeSwitch.getAttribute("title"), "Switch to dark theme");
    await page.reload();
    await screenShown(page);
    assert.equal(await isDark(), false);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(245, 246, 250)");
    await context.close();
  });
});

describe("sidebar", () => {
  test("collapsing stores it, publishes the width, raises sidebar-toggle, and survives a reload", async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    await page.goto(h.server.origin + "/logs");
    await screenShown(page);
    const width = () => page.evaluate(() => document.documentElement.style.getPropertyValue("--sidebar-width"));
    assert.equal(await width(), "15rem");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("antialiased")), true);
    await page.evaluate(() => {
      window.__toggles = 0;
      window.addEventListener("sidebar-toggle", () => window.__toggles++);
    });
    await page.getByTitle("Collapse Sidebar").click();
    assert.equal(await page.evaluate(() => localStorage.getItem("sidebar_collapsed")), "true");
    assert.equal(await width(), "4.5rem");
    assert.equal(await page.evaluate(() => window.__toggles), 1);
    assert.equal(await page.getByText("AGENT", { exact: true }).count(), 0);
    const margin = () => page.evaluate(() => getComputedStyle(document.querySelector("main")).marginLeft);
    await page.waitForTimeout(400);
    assert.equal(await margin(), "72px");
    await page.reload();
    await screenShown(page);
    await page.getByTitle("Expand Sidebar").waitFor();
    assert.equal(await width(), "4.5rem");
    await page.getByTitle("Expand Sidebar").click();
    assert.equal(await page.evaluate(() => localStorage.getItem("sidebar_collapsed")), "false");
    assert.equal(await width(), "15rem");
    await context.close();
  });

  test("items navigate and light up; the App group folds; /auth/callback lights Authentication", async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    await page.goto(h.server.origin + "/");
    await screenShown(page);
    const nav = page.getByRole("navigation", { name: "Main" });
    await nav.getByRole("link", { name: "Skills" }).click();
    await page.locator('[data-screen="/skills"]').waitFor({ timeout: 15000 });
    assert.equal(await nav.getByRole("link", { name: "Skills" }).getAttribute("aria-current"), "page");
    assert.equal(await nav.getByRole("link", { name: "Tools" }).getAttribute("aria-current"), null);
    await page.getByTestId("nav-app").click();
    await page.locator('[data-screen="/"]').waitFor({ timeout: 15000 });
    assert.equal(await nav.getByRole("link", { name: "Tools" }).count(), 0, "the App group folded");
    await page.getByTestId("nav-app").click();
    assert.equal(await nav.getByRole("link", { name: "Tools" }).count(), 1);

    await page.goto(h.server.origin + "/auth/callback");
    assert.equal(await screenShown(page), "/auth/callback");
    assert.equal(await nav.getByRole("link", { name: "Authentication" }).getAttribute("aria-current"), "page");
    await context.close();
  });

  test("the support dialog opens and closes", async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    await page.goto(h.server.origin + "/");
    await screenShown(page);
    await page.getByRole("button", { name: "Support" }).click();
    const dialog = page.getByRole("dialog", { name: "Support" });
    assert.match(await dialog.textContent(), /In-app support is coming soon/);
    await page.getByRole("button", { name: "Got it" }).click();
    assert.equal(await dialog.count(), 0);
    await context.close();
  });
});

describe("screen area", () => {
  test('"project-switched" builds the current screen afresh', async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    await page.goto(h.server.origin + "/prompts");
    await screenShown(page);
    await page.evaluate(() => document.querySelector('[data-screen="/prompts"]').setAttribute("data-old", "1"));
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("project-switched")));
    await page.locator('[data-screen="/prompts"]:not([data-old])').waitFor({ timeout: 5000 });
    assert.equal(await page.locator("main").getAttribute("data-view-key"), "1");
    await context.close();
  });

  test("with no project tab only the connection screen shows", async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    await page.goto(h.server.origin + "/tools");
    assert.equal(await screenShown(page, { connection: true }), "connection");
    assert.equal(await page.getByTestId("sidebar").count(), 0);
    assert.equal(await page.locator('[data-screen="/tools"]').count(), 0);
    await context.close();
  });
});
