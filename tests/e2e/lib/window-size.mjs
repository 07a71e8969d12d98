// The window at its own smallest size, and pictures of what it shows there.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { repo, waitFor } from "./program.mjs";

/** Window "main"'s minimum size, as its configuration gives it. */
export function minimumSize() {
  const config = JSON.parse(readFileSync(join(repo, "config/app.json"), "utf8"));
  const main = config.windows.find((w) => w.label === "main");
  return { width: main.minWidth, height: main.minHeight };
}

/** Shrinks the window to its minimum and waits until the page has the new width. */
export async function shrinkToMinimum(p) {
  const { width, height } = minimumSize();
  const before = await p.exec("return window.innerWidth");
  await p.cmd("POST", "/window/rect", { width, height });
  await waitFor(async () => (await p.exec("return window.innerWidth")) !== before || before <= width, { what: "the smaller window" });
  return p.cmd("GET", "/window/rect");
}

/**
 * Saves what the window shows as NAME.png under QUILLORY_SCREENSHOTS, when
 * that is set. A picture is for looking at, never a check: one the driver does
 * not deliver within a minute (a loaded machine can draw its frame late) is
 * left out with a warning instead of failing the test.
 */
export async function screenshot(p, name) {
  const dir = process.env.QUILLORY_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  // The driver answers with the next frame drawn, and a page at rest draws
  // none: a dot nobody can see changes each frame until the picture is in.
  const nudge = (script) => p.exec(script).catch(() => {});
  await nudge(`const dot = document.createElement("div");
               dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
               document.body.append(dot);
               let frame = 0, id;
               const tick = () => { dot.style.opacity = frame++ % 2 ? "0.01" : "0"; id = requestAnimationFrame(tick); };
               tick();
               window.__stopScreenshotNudge = () => { cancelAnimationFrame(id); dot.remove(); };`);
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), 60000)));
  const png = await Promise.race([p.cmd("GET", "/screenshot").catch(() => null), late]);
  clearTimeout(timer);
  await nudge("window.__stopScreenshotNudge?.(); delete window.__stopScreenshotNudge;");
  if (png === null) {
    console.warn(`screenshot ${name}: not taken`);
    return;
  }
  writeFileSync(join(dir, `${name}.png`), Buffer.from(png, "base64"));
}

/**
 * How many lines the element's text takes, and whether its box cuts it: a
 * text that wraps has more than one line box, one cut at an edge is wider
 * than the box that holds it.
 */
export function layoutOf(p, selector, { xpath = false } = {}) {
  return p.exec(
    `const [selector, xpath] = arguments;
     const el = xpath
       ? document.evaluate(selector, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
       : document.querySelector(selector);
     if (!el) return null;
     const range = document.createRange();
     range.selectNodeContents(el);
     const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
     const box = el.getBoundingClientRect();
     return { lines: tops.size, top: Math.round(box.top), bottom: Math.round(box.bottom), right: Math.round(box.right),
              overflows: el.scrollWidth > el.clientWidth + 1, viewport: window.innerWidth };`,
    [selector, xpath],
  );
}
