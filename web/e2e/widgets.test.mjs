// Widget host, tools screen and tasks in Chromium, with the page's bridge
// answered by this process and a real SDK fixture server behind it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startHarness } from "./harness.mjs";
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

const CARD = "ui://widget/card.html";

/** The widget frames of the page whose card shows `text`. */
async function cardFrame(page, text) {
  let found = null;
  await page.waitForFunction(() => document.querySelectorAll("iframe[data-widget-frame]").length > 0, null, { timeout: 15000 });
  const deadline = Date.now() + 15000;
  while (!found && Date.now() < deadline) {
    for (const frame of page.frames()) {
      if (frame === page.mainFrame()) continue;
      const shown = await frame.evaluate(() => document.getElementById("card")?.textContent ?? null).catch(() => null);
      if (shown === text) found = frame;
    }
    if (!found) await page.waitForTimeout(100);
  }
  assert.ok(found, `no widget frame shows "${text}"`);
  return found;
}

test("tools screen, widget host and tasks against the SDK fixture", async (t) => {
  const { page, context } = await h.newPage({ session: { zandor_splash_shown: "true" }, storage: { mcp_jwt_token: "page-secret" } });
  t.after(() => context.close());
  await installBridgeStub(page);
  await page.goto(h.server.origin + "/tools");
  await page.locator("[data-screen]").first().waitFor({ timeout: 15000 });
  await openHttpTab(page, "widgets", fixture.url);
  await page.locator('[data-screen="/tools"] [data-tool="show_card"]').waitFor({ timeout: 15000 });

  await t.test("a tool run shows its result and its widget preview", async () => {
    await page.locator('[data-tool="show_card"]').click();
    await page.locator("#arg-title").fill("Hello");
    await page.getByRole("button", { name: "Execute Tool" }).click();
    await page.getByText("Status: Success").waitFor({ timeout: 15000 });
    const json = JSON.parse(await page.getByTestId("result-json").textContent());
    assert.deepEqual(json.content, [{ type: "text", text: '{"success":true,"data":{"title":"Hello"}}' }]);
    const frame = await cardFrame(page, "Card: Hello");
    const iframe = page.locator(`iframe[data-widget-frame="${CARD}"]`);
    assert.equal(await iframe.getAttribute("sandbox"), "allow-scripts allow-forms");
    await page.waitForFunction(() => getComputedStyle(document.querySelector("iframe[data-widget-frame]")).opacity === "1");
    assert.ok(frame.url().startsWith("blob:"));
    // the widget's own callTool runs the tool through the page
    const answer = await frame.evaluate(() => window.openai.callTool("echo", { text: "from widget" }));
    assert.deepEqual(answer, { result: "echo: from widget", structuredContent: { content: "echo: from widget" }, isError: false });
  });

  await t.test("a built widget cannot read the app's storage or document", async () => {
    const frame = await cardFrame(page, "Card: Hello");
    const probe = await frame.evaluate(() => {
      const attempt = (f) => {
        try {
          return `read:${f()}`;
        } catch (e) {
          return e.name;
        }
      };
      return {
        parentStorage: attempt(() => parent.localStorage.getItem("mcp_jwt_token")),
        parentDocument: attempt(() => parent.document.title),
        ownStorage: attempt(() => localStorage.length),
        shell: attempt(() => parent.__QUILLORY_SHELL__),
        origin: window.origin,
      };
    });
    assert.deepEqual(probe, {
      parentStorage: "SecurityError",
      parentDocument: "SecurityError",
      ownStorage: "SecurityError",
      shell: "SecurityError",
      origin: "null",
    });
  });

  await t.test("two renderers on one page: a request is answered only to its own frame", async (t) => {
    await page.evaluate((uri) => {
      window.__quilloryStore.getState().openEnlargeModal("resource", { name: "Card", uri, data: { data: { title: "Second" } } });
    }, CARD);
    t.after(() => page.evaluate(() => window.__quilloryStore.getState().closeEnlargeModal()));
    const first = await cardFrame(page, "Card: Hello");
    const second = await cardFrame(page, "Card: Second");
    for (const frame of [first, second]) {
      await frame.evaluate(() => {
        window.__answers = [];
        window.addEventListener("message", (e) => {
          if (e.data && e.data.type === "ZANDOR_WIDGET_RPC_RESPONSE") window.__answers.push(e.data);
        });
      });
    }
    await page.evaluate(() => window.__quilloryTraffic.getState().clear());
    await first.evaluate(() => {
      parent.postMessage({ type: "ZANDOR_WIDGET_RPC", method: "requestDisplayMode", args: [{ mode: "fullscreen" }], id: "a-1" }, "*");
      parent.postMessage({ type: "ZANDOR_WIDGET_RPC", method: "launchRockets", args: [], id: "a-unknown" }, "*");
    });
    await second.evaluate(() => {
      parent.postMessage({ type: "ZANDOR_WIDGET_RPC", method: "callTool", args: ["echo", { text: "b" }], id: "b-1" }, "*");
    });
    await second.waitForFunction(() => window.__answers.length > 0, null, { timeout: 10000 });
    await page.waitForTimeout(500);
    const got = async (frame) => frame.evaluate(() => window.__answers);
    assert.deepEqual(await got(first), [{ type: "ZANDOR_WIDGET_RPC_RESPONSE", id: "a-1", result: { mode: "fullscreen" } }]);
    assert.deepEqual(await got(second), [
      {
        type: "ZANDOR_WIDGET_RPC_RESPONSE",
        id: "b-1",
        result: { result: "echo: b", structuredContent: { content: "echo: b" }, isError: false },
      },
    ]);
    const calls = await page.evaluate(() =>
      window.__quilloryTraffic.getState().entries.filter((e) => e.direction === "request" && e.method === "tools/call").length,
    );
    assert.equal(calls, 1, "the request ran once");
  });

  await t.test("a task is started from the tools screen and polled to completion", async () => {
    await page.getByRole("button", { name: "← Back to Tools" }).click();
    await page.locator('[data-tool="slow_job"]').click();
    await page.getByRole("button", { name: 'Run "slow_job" as Async Task' }).click();
    await page.getByText("Task started — View in Tasks").click();
    await page.locator('[data-screen="/tasks"]').waitFor({ timeout: 15000 });
    const detail = page.getByTestId("task-detail");
    await detail.locator('[data-status="completed"]').waitFor({ timeout: 15000 });
    // the Markdown result: its "# " line is a heading
    await page.getByTestId("task-result").locator("h1", { hasText: "Job done" }).waitFor({ timeout: 5000 });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quillory-tasks")));
    assert.equal(stored.version, 0);
    const [task] = Object.values(stored.state.tasksByProject["http://widgets"]);
    assert.equal(task.toolName, "slow_job");
    assert.equal(task.status, "completed");
    assert.equal(task.pollInterval, 250);
    assert.equal(task.result.content[0].text, "# Job done\n\nAll **good**.");
    const results = await page.evaluate(() =>
      window.__quilloryTraffic.getState().entries.filter((e) => e.direction === "request" && e.method === "tasks/result").length,
    );
    assert.equal(results, 1);
    assert.equal(await page.getByTestId("task-count").textContent(), "1 task");
  });
});
