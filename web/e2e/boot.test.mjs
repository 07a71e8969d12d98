// The documents' boot scripts: what the first frame looks like before any
// interface script runs, and the strict policy of the root document.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startHarness, screenShown } from "./harness.mjs";
import { STRICT_POLICY } from "../theme/strict-policy.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const ROUTES = [
  "/", "/tools", "/resources", "/prompts", "/tasks", "/logs", "/health", "/auth",
  "/auth/callback", "/settings", "/chat", "/skills", "/test-cases",
];

// The address that the shell answers with the route's own document.
const documentOf = (route) => (route === "/" ? "/" : route);

describe("first frame theme", () => {
  const cases = [
    ["no theme key", {}, true],
    ['theme "blue"', { theme: "blue" }, true],
    ['theme "dark"', { theme: "dark" }, true],
    ['theme "light"', { theme: "light" }, false],
  ];
  for (const [name, storage, dark] of cases) {
    test(`${name} paints the ${dark ? "dark" : "light"} theme`, async () => {
      const { page, context } = await h.newPage({ storage, blockScripts: true });
      for (const address of ["/", "/settings"]) {
        await page.goto(h.server.origin + address);
        const frame = await page.evaluate(() => ({
          started: typeof window.next !== "undefined",
          dark: document.documentElement.classList.contains("dark"),
          scheme: document.documentElement.style.colorScheme,
          rootBg: getComputedStyle(document.documentElement).backgroundColor,
          bodyBg: getComputedStyle(document.body).backgroundColor,
          fg: getComputedStyle(document.documentElement).color,
        }));
        assert.equal(frame.started, false, "the interface must not have run");
        assert.equal(frame.dark, dark);
        assert.equal(frame.scheme, dark ? "dark" : "light");
        assert.equal(frame.rootBg, dark ? "rgb(14, 15, 20)" : "rgb(245, 246, 250)");
        assert.equal(frame.fg, dark ? "rgb(233, 233, 240)" : "rgb(18, 18, 23)");
        // the body takes the --background token of the same theme
        assert.equal(frame.bodyBg, dark ? "rgb(11, 13, 20)" : "rgb(245, 246, 250)");
      }
      await context.close();
    });
  }
});

describe("sidebar width", () => {
  const width = (page) =>
    page.evaluate(() => document.documentElement.style.getPropertyValue("--sidebar-width"));

  test("follows sidebar_collapsed exactly", async () => {
    const cases = [
      [{ sidebar_collapsed: "true" }, "4.5rem"],
      [{ sidebar_collapsed: "false" }, "15rem"],
      [{ sidebar_collapsed: "TRUE" }, "15rem"],
      [{ sidebar_collapsed: "1" }, "15rem"],
      [{}, "15rem"],
    ];
    for (const [storage, expected] of cases) {
      const { page, context } = await h.newPage({ storage, blockScripts: true });
      await page.goto(h.server.origin + "/tools");
      assert.equal(await width(page), expected, JSON.stringify(storage));
      await context.close();
    }
  });

  test('updates at once on "sidebar-toggle" and on storage events', async () => {
    const { page, context } = await h.newPage({ blockScripts: true });
    await page.goto(h.server.origin + "/chat");
    assert.equal(await width(page), "15rem");
    const toggled = await page.evaluate(() => {
      localStorage.setItem("sidebar_collapsed", "true");
      window.dispatchEvent(new Event("sidebar-toggle"));
      return document.documentElement.style.getPropertyValue("--sidebar-width");
    });
    assert.equal(toggled, "4.5rem");
    const stored = await page.evaluate(() => {
      localStorage.setItem("sidebar_collapsed", "false");
      window.dispatchEvent(new StorageEvent("storage", { key: "sidebar_collapsed" }));
      return document.documentElement.style.getPropertyValue("--sidebar-width");
    });
    assert.equal(stored, "15rem");
    await context.close();
  });
});

describe("strict policy", () => {
  const policyOf = (page) =>
    page.evaluate(() =>
      [...document.head.querySelectorAll('meta[http-equiv="Content-Security-Policy"]')].map((m) => m.content),
    );

  test("the root document adds it only when the query asks for csp=strict", async () => {
    const cases = [
      ["/?csp=strict", true],
      ["/?theme=x&csp=strict", true],
      ["/index.html?csp=strict", true],
      ["/?csp=strictly", true],
      ["/?csp=permissive", false],
      ["/?xcsp=strict", false],
      ["/", false],
      // other route documents never carry the script
      ["/tools?csp=strict", false],
      ["/settings/index.html?csp=strict", false],
      ["/404.html?csp=strict", false],
    ];
    const { page, context } = await h.newPage({ blockScripts: true });
    for (const [address, strict] of cases) {
      await page.goto(h.server.origin + address);
      assert.deepEqual(await policyOf(page), strict ? [STRICT_POLICY] : [], address);
    }
    await context.close();
  });

  test("its boot script is the first element of the root document's head", async () => {
    const { page, context } = await h.newPage({ blockScripts: true });
    await page.goto(h.server.origin + "/");
    const first = await page.evaluate(() => {
      const el = document.head.firstElementChild;
      const before = document.head.firstChild;
      return { tag: el.tagName, text: el.textContent, comment: before.nodeType === 8 ? before.data.trim() : null };
    });
    assert.equal(first.tag, "SCRIPT");
    assert.match(first.text, /csp=strict/);
    assert.equal(first.comment, "csp-bootstrap");
    await context.close();
  });

  test("the interface still starts under it, and the policy is enforced", async () => {
    const { page, context } = await h.newPage();
    await page.goto(h.server.origin + "/?csp=strict");
    assert.equal(await screenShown(page), "/");
    const blocked = await page.evaluate(async () => {
      try {
        await fetch("http://192.0.2.1:1/");
        return false;
      } catch {
        return true;
      }
    });
    assert.equal(blocked, true);
    await context.close();
  });
});

describe("route documents", () => {
  test('every route shows "Loading..." until the interface starts', async () => {
    const { page, context } = await h.newPage({ blockScripts: true });
    for (const route of [...ROUTES, "/404.html", "/404/index.html"]) {
      await page.goto(h.server.origin + documentOf(route));
      assert.equal(await page.getByText("Loading...", { exact: true }).isVisible(), true, route);
      assert.equal(await page.title(), "Quillory - MCP Development Suite", route);
    }
    await context.close();
  });

  test("each route document starts its own screen, without page errors", async () => {
    const { page, context } = await h.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    // The harness cuts off outside services; a screen that logs their failure (the
    // settings screen's model list) is doing its job, not failing to start.
    const outsideFailure = /^Failed to load resource: net::ERR_FAILED$|^Failed to fetch models from gateway:/;
    page.on("console", (m) => m.type() === "error" && !outsideFailure.test(m.text()) && errors.push(m.text()));
    for (const route of ROUTES) {
      await page.goto(h.server.origin + documentOf(route));
      assert.equal(await screenShown(page), route);
      assert.equal(await page.getByText("Loading...", { exact: true }).count(), 0, route);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("the head carries the metadata", async () => {
    const { page, context } = await h.newPage({ blockScripts: true });
    await page.goto(h.server.origin + "/skills");
    const head = await page.evaluate(() => {
      const meta = (name) => document.querySelector(`meta[name="${name}"]`)?.getAttribute("content");
      return {
        charset: document.characterSet,
        viewport: meta("viewport"),
        description: meta("description"),
        author: meta("author"),
        keywords: meta("keywords"),
        icon: document.querySelector('link[rel="icon"]')?.getAttribute("href"),
        bodyClass: document.body.className,
      };
    });
    assert.deepEqual(head, {
      charset: "UTF-8",
      viewport: "width=device-width, initial-scale=1",
      description:
        "Professional AI-powered development environment for Model Context Protocol (MCP) servers. Built with Ferrowyn.",
      author: "Ferrowyn Team",
      keywords: "MCP,Model Context Protocol,AI Development,Ferrowyn,Quillory",
      icon: "/favicon.ico",
      bodyClass: "min-h-screen font-sans bg-background text-foreground",
    });
    await context.close();
  });

  test("the context menu and developer-tool keys are cancelled", async () => {
    const { page, context } = await h.newPage({ blockScripts: true });
    await page.goto(h.server.origin + "/logs");
    const cancelled = await page.evaluate(() => {
      const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      const f12 = new KeyboardEvent("keydown", { key: "F12", bubbles: true, cancelable: true });
      const inspect = new KeyboardEvent("keydown", { key: "I", ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true });
      const typing = new KeyboardEvent("keydown", { key: "a", bubbles: true, cancelable: true });
      return [menu, f12, inspect, typing].map((e) => !document.body.dispatchEvent(e));
    });
    assert.deepEqual(cancelled, [true, true, true, false]);
    await context.close();
  });
});
