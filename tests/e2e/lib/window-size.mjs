// The window at its own smallest size, and pictures of what it shows there.
import { execFileSync } from "node:child_process";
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
 * that is set. A picture is for looking at, never a check. The driver's
 * picture waits for a frame, which a loaded machine (or a page that keeps
 * redrawing) may not hand over within its wait: the window is then taken from
 * the display instead, and only when that fails too is the picture left out,
 * with a warning.
 */
export async function screenshot(p, name) {
  const dir = process.env.QUILLORY_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  // The driver waits for a new frame, and an idle page draws none: one
  // invisible pixel changes at every frame while the picture is taken.
  await p.exec(`const dot = document.createElement("div");
    dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
    document.body.appendChild(dot);
    const end = Date.now() + 60000;
    let odd = false;
    window.__shotTick = () => dot.remove();
    (function tick() {
      odd = !odd;
      dot.style.background = odd ? "rgba(0,0,0,0.01)" : "rgba(0,0,0,0.02)";
      if (Date.now() < end && dot.isConnected) requestAnimationFrame(tick);
      else dot.remove();
    })();`).catch(() => {});
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), 20000)));
  const png = await Promise.race([p.cmd("GET", "/screenshot").catch(() => null), late]);
  clearTimeout(timer);
  await p.exec("window.__shotTick?.(); delete window.__shotTick;").catch(() => {});
  if (png !== null) {
    writeFileSync(file, Buffer.from(png, "base64"));
    return;
  }
  try {
    const { x, y, width, height } = await p.cmd("GET", "/window/rect");
    execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, file], { timeout: 30000 });
  } catch (error) {
    console.warn(`screenshot ${name}: not taken (${error.message})`);
  }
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
