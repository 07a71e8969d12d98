// Shared set-up of the page tests: the export behind the shell's serving rule
// and Debian's Chromium, with nothing outside this machine reachable.
import { chromium } from "playwright-core";
import { fileURLToPath } from "node:url";
import { startServer } from "./serve.mjs";

export const OUT = fileURLToPath(new URL("../out", import.meta.url));

export async function startHarness() {
  const server = await startServer(OUT);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });

  /**
   * A fresh page; `storage` (local) and `session` (session storage) are written
   * before any page script runs; `blockScripts` keeps the interface from starting.
   */
  async function newPage({ storage = {}, session = {}, blockScripts = false } = {}) {
    const context = await browser.newContext();
    await context.route(/.*/, (route) => {
      const url = route.request().url();
      if (!url.startsWith(server.origin)) return route.abort();
      if (blockScripts && /\/_next\/static\/.*\.js(\?|$)/.test(url)) return route.abort();
      return route.continue();
    });
    await context.addInitScript(
      ({ local, tab }) => {
        if (sessionStorage.getItem("__seeded")) return; // once per tab, so reloads keep what the page wrote
        sessionStorage.setItem("__seeded", "1");
        for (const [key, value] of Object.entries(local)) localStorage.setItem(key, value);
        for (const [key, value] of Object.entries(tab)) sessionStorage.setItem(key, value);
      },
      { local: storage, tab: session },
    );
    const page = await context.newPage();
    return { page, context };
  }

  return {
    server,
    browser,
    newPage,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * Waits until the interface has replaced the loading placeholder with a screen.
 * With no project tab open the frame shows the connection screen; unless
 * `connection` is asked for, a server is added there as a user would (Add
 * Server, Other Project, an HTTP URL), which opens its tab and the frame. In a
 * plain browser that connection fails, so the tab shows its error; the screens
 * are reachable all the same. Clicks are DOM clicks, so the start splash above
 * the screen does not matter.
 */
export async function screenShown(page, { connection = false } = {}) {
  const screen = page.locator("[data-screen]");
  await screen.waitFor({ timeout: 15000 });
  const shown = await screen.getAttribute("data-screen");
  if (shown !== "connection" || connection) return shown;
  await openTabFromConnectionScreen(page);
  // The route restore may still be moving from the root document's tree to the address's route.
  const handle = await page.waitForFunction(
    (routes) => {
      const el = document.querySelector('[data-screen]:not([data-screen="connection"])');
      if (!el) return null;
      const path = location.pathname.replace(/\/+$/, "") || "/";
      const shown = el.getAttribute("data-screen");
      return shown === path || !routes.includes(path) ? shown : null;
    },
    ROUTES,
    { timeout: 15000 },
  );
  return handle.jsonValue();
}

/** Adds an HTTP server through the connection screen's dialog; its tab opens at once. */
export async function openTabFromConnectionScreen(page, { name = "Harness", url = "http://127.0.0.1:9/mcp" } = {}) {
  const connection = page.locator('[data-screen="connection"]');
  await connection.getByRole("button", { name: /^Add Server/ }).dispatchEvent("click");
  const dialog = page.getByRole("dialog", { name: "Add Server" });
  await dialog.getByRole("tab", { name: "Other Project" }).dispatchEvent("click");
  await dialog.getByPlaceholder("e.g. My Custom Server").fill(name);
  await dialog.getByRole("combobox").selectOption("http");
  await dialog.getByPlaceholder("http://localhost:8080/mcp").fill(url);
  await dialog.getByRole("button", { name: "Add Server", exact: true }).dispatchEvent("click");
}

const ROUTES = [
  "/", "/tools", "/resources", "/prompts", "/tasks", "/logs", "/health", "/auth",
  "/auth/callback", "/settings", "/chat", "/skills", "/test-cases",
];
