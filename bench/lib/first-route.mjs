// What the first screen loads: the web export served by the page tests' copy
// of the shell's serving rule, opened in Chromium with no project (the
// connection screen, where the program starts). Every request until the
// network is idle after that screen is shown counts, with its body's bytes as
// the web view receives them (decompressed). Chromium, not WebKit: WebKit
// keeps no resource timing for the program's own scheme; both load the same
// documents, scripts, styles and fonts.
import { createRequire } from "node:module";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { repo } from "../../tests/e2e/lib/program.mjs";

const web = createRequire(join(repo, "web/package.json"));
const QUIET_MS = 1000;

/** {requests, kib} of the first route of the export in `out`, or null when there is none. */
export async function firstRoute(out) {
  if (!existsSync(join(out, "index.html"))) return null;
  const { chromium } = web("playwright-core");
  const { startServer } = await import(join(repo, "web/e2e/serve.mjs"));
  const server = await startServer(out);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update"],
  });
  try {
    const page = await browser.newPage();
    const bodies = [];
    let last = Date.now();
    page.on("requestfinished", (request) => {
      last = Date.now();
      bodies.push(
        request.response().then((r) => (r ? r.body().then((b) => b.length, () => 0) : 0)),
      );
    });
    page.on("requestfailed", () => (last = Date.now()));
    await page.goto(server.origin + "/");
    await page.locator('[data-screen="connection"]').waitFor({ timeout: 30000 });
    while (Date.now() - last < QUIET_MS) await new Promise((r) => setTimeout(r, 100));
    const sizes = await Promise.all(bodies);
    return { requests: sizes.length, kib: sizes.reduce((a, b) => a + b, 0) / 1024 };
  } finally {
    await browser.close();
    await server.close();
  }
}
