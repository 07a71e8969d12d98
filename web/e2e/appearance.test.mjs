// What the window looks like in Chromium: icons drawn as SVG with their labels,
// the text fonts from the program's own files, the document icon, and rows
// and headings that stay readable.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startHarness, screenShown } from "./harness.mjs";
import { installBridgeStub, openHttpTab, startHttpFixture } from "./bridge-stub.mjs";

let h;
let fixture;
before(async () => {
  fixture = await startHttpFixture("widget-task-server.mjs");
  h = await startHarness();
});
after(async () => {
  await h?.close();
  fixture?.stop();
});

const NO_SPLASH = { zandor_splash_shown: "true" };

/** Every request the page makes that does not go to the app's own origin. */
function outsideRequests(page) {
  const seen = [];
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(h.server.origin) && !url.startsWith("data:") && !url.startsWith("blob:")) seen.push(url);
  });
  return seen;
}

describe("icons", () => {
  test("sidebar items and the logs toolbar draw SVG icons, labelled where they stand alone", async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    await page.goto(h.server.origin + "/logs");
    await screenShown(page);
    const links = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('nav[aria-label="Main"] a')].map((a) => {
          const svg = a.querySelector("svg");
          const box = svg?.getBoundingClientRect();
          return { text: a.textContent.trim(), title: a.getAttribute("title"), label: a.getAttribute("aria-label"), drawn: !!box && box.width > 0 };
        }),
      );
    const expanded = await links();
    assert.deepEqual(
      expanded.map((l) => l.text),
      ["Tools", "Resources", "Prompts", "Tasks", "AI Chat", "Skills", "Test Cases", "Health", "Logs", "Authentication", "Settings"],
    );
    assert.deepEqual(expanded.filter((l) => !l.drawn), []);

    const toolbar = await page.evaluate(() =>
      [...document.querySelectorAll('[data-screen="/logs"] header button')].map((b) => ({
        title: b.getAttribute("title"),
        label: b.getAttribute("aria-label"),
        svg: b.querySelector("svg") !== null,
        text: b.textContent.trim(),
      })),
    );
    // an HTTP tab hides the streaming switch
    assert.deepEqual(
      toolbar.map((b) => b.title),
      ["Auto-scroll", "Copy all logs", "Download logs", "Clear all logs"],
    );
    for (const button of toolbar) {
      assert.equal(button.label, button.title);
      assert.ok(button.svg, `${button.title} draws an icon`);
      assert.equal(button.text, "", `${button.title} shows no glyph text`);
    }

    await page.getByTitle("Collapse Sidebar").click();
    const collapsed = await links();
    for (const link of collapsed) {
      assert.equal(link.text, "");
      assert.ok(link.drawn, `${link.title} draws an icon`);
      assert.equal(link.label, link.title);
    }
    assert.ok(collapsed.some((l) => l.title === "Logs"));
    await context.close();
  });
});

describe("document", () => {
  test("the text fonts load from the app's own files, and nothing is fetched from outside", async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    const outside = outsideRequests(page);
    const fontFiles = [];
    page.on("response", (response) => {
      if (/\.woff2?$/.test(new URL(response.url()).pathname)) fontFiles.push({ url: response.url(), status: response.status() });
    });
    await page.goto(h.server.origin + "/tools");
    await screenShown(page);
    const fonts = await page.evaluate(async () => {
      const wanted = [
        ...[400, 500, 600, 700].map((w) => `${w} 16px "Space Grotesk"`),
        ...[400, 500, 600].map((w) => `${w} 16px "IBM Plex Sans Variable"`),
      ];
      const loaded = {};
      for (const font of wanted) loaded[font] = (await document.fonts.load(font, "Quillory")).map((f) => f.status);
      await document.fonts.ready;
      const family = (selector) => getComputedStyle(document.querySelector(selector)).fontFamily;
      return { loaded, body: family("body"), heading: family("h1, h2") };
    });
    for (const [font, statuses] of Object.entries(fonts.loaded)) {
      assert.ok(statuses.length > 0 && statuses.every((s) => s === "loaded"), `${font}: ${JSON.stringify(statuses)}`);
    }
    assert.match(fonts.body, /^"IBM Plex Sans Variable", .*sans-serif$/);
    assert.match(fonts.heading, /^"Space Grotesk", /);
    const faces = fontFiles.filter((f) => /space-grotesk|ibm-plex-sans/.test(f.url));
    // Four Space Grotesk weights and the one variable body face.
    assert.ok(faces.length >= 5, JSON.stringify(fontFiles));
    for (const face of faces) {
      assert.ok(face.url.startsWith(h.server.origin + "/_next/static/media/"), face.url);
      assert.equal(face.status, 200);
    }
    assert.deepEqual(outside, []);
    await context.close();
  });

  test("/favicon.ico is the program's icon, linked from the document", async () => {
    const { page, context } = await h.newPage({ session: NO_SPLASH });
    await page.goto(h.server.origin + "/");
    assert.equal(await page.locator('link[rel="icon"]').getAttribute("href"), "/favicon.ico");
    const answer = await page.request.get(h.server.origin + "/favicon.ico");
    assert.equal(answer.status(), 200);
    assert.equal(answer.headers()["content-type"], "image/x-icon");
    const body = await answer.body();
    assert.deepEqual([...body.subarray(0, 4)], [0, 0, 1, 0]);
    await context.close();
  });
});

/** Contrast ratio of an element's text against what lies behind it, with every translucent layer composed. */
async function contrastOf(locator) {
  return locator.evaluate((el) => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    const rgba = (css) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = css;
      ctx.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3]));
    const layers = [];
    for (let node = el; node; node = node.parentElement) layers.unshift(rgba(getComputedStyle(node).backgroundColor));
    const behind = layers.reduce((under, layer) => over(layer, under), [255, 255, 255]);
    const text = over(rgba(getComputedStyle(el).color), behind);
    const lum = (rgb) => {
      const [r, g, b] = rgb.map((c) => {
        const s = c / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [a, b] = [lum(text), lum(behind)].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  });
}

describe("readability", () => {
  const now = new Date().toISOString();
  const seeded = (theme) => ({
    theme,
    "quillory-tasks": JSON.stringify({
      state: {
        tasksByProject: {
          "http://widgets": {
            done: { taskId: "done", toolName: "slow_job", toolArguments: {}, status: "completed", createdAt: now, projectPath: "http://widgets", fromChat: false },
          },
        },
      },
      version: 0,
    }),
  });

  for (const theme of ["dark", "light"]) {
    test(`${theme}: badges on selected rows stay readable; the tools heading keeps to one line`, async (t) => {
      const { page, context } = await h.newPage({ session: NO_SPLASH, storage: seeded(theme) });
      t.after(() => context.close());
      await installBridgeStub(page);
      await page.goto(h.server.origin + "/tools");
      await page.locator("[data-screen]").first().waitFor({ timeout: 15000 });
      await openHttpTab(page, "widgets", fixture.url);
      await page.locator('[data-screen="/tools"] [data-tool="show_card"]').waitFor({ timeout: 15000 });
      const heading = page.getByRole("heading", { name: "Available Tools" });
      const lines = await heading.evaluate((el) => el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));
      assert.ok(lines < 1.5, `the heading takes ${lines.toFixed(2)} lines`);

      const nav = page.getByRole("navigation", { name: "Main" });
      await nav.getByRole("link", { name: "Resources" }).click();
      const row = (uri) => page.locator(`[data-screen="/resources"] [data-resource="${uri}"]`);
      await row("ui://widget/fragment.html").waitFor({ timeout: 15000 });
      await row("ui://widget/fragment.html").getByRole("button").first().click();
      await page.getByTestId("detail-name").filter({ hasText: "fragment" }).waitFor({ timeout: 15000 });
      const selected = await contrastOf(row("ui://widget/fragment.html").getByTestId("type-badge"));
      const plain = await contrastOf(row("ui://widget/empty.html").getByTestId("type-badge"));
      // The light theme's badge colours are pale by design: there the selected row's tint may cost little.
      const floor = theme === "dark" ? 3 : 0.8 * plain;
      assert.ok(selected >= floor, `badge contrast ${selected.toFixed(2)} on the selected row, ${plain.toFixed(2)} on a plain one`);

      await nav.getByRole("link", { name: "Tasks" }).click();
      const chip = page.locator('[data-task-id="done"] [data-status="completed"]');
      await chip.waitFor({ timeout: 15000 });
      const onSelected = await contrastOf(chip);
      const inDetail = await contrastOf(page.getByTestId("task-detail").locator('[data-status="completed"]'));
      assert.ok(onSelected >= (theme === "dark" ? 3 : 0.8 * inDetail), `"Completed" contrast ${onSelected.toFixed(2)} (${inDetail.toFixed(2)} in the detail)`);
    });
  }
});
