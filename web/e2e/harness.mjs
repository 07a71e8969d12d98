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

  /** A fresh page; `storage` is written before any page script runs; `blockScripts` keeps the interface from starting. */
  async function newPage({ storage = {}, blockScripts = false } = {}) {
    const context = await browser.newContext();
    await context.route(/.*/, (route) => {
      const url = route.request().url();
      if (!url.startsWith(server.origin)) return route.abort();
      if (blockScripts && /\/_next\/static\/.*\.js(\?|$)/.test(url)) return route.abort();
      return route.continue();
    });
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("__seeded")) return; // once per tab, so reloads keep what the page wrote
      sessionStorage.setItem("__seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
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

/** Waits until the interface has replaced the loading placeholder with a screen. */
export async function screenShown(page) {
  const screen = page.locator("[data-screen]");
  await screen.waitFor({ timeout: 15000 });
  return screen.getAttribute("data-screen");
}
