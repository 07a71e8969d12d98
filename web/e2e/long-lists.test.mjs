// A long tool list in Chromium: only the rows near the view are in the
// document, and a row far down is still reached by search, by scrolling and
// by the keyboard.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startHarness } from "./harness.mjs";
import { installBridgeStub, openHttpTab, startHttpFixture } from "./bridge-stub.mjs";

const TOOLS = 3000;
let h;
let fixture;
before(async () => {
  fixture = await startHttpFixture("bench-server.mjs", ["--tools", String(TOOLS), "--http"]);
  h = await startHarness();
});
after(async () => {
  await h?.close();
  fixture?.stop();
});

const rowCount = (page) => page.locator('[data-screen="/tools"] [data-tool]').count();

test("a long tool list keeps few rows in the document", async (t) => {
  const { page, context } = await h.newPage({ session: { zandor_splash_shown: "true" } });
  t.after(() => context.close());
  await installBridgeStub(page);
  await page.goto(h.server.origin + "/tools");
  await page.locator("[data-screen]").first().waitFor({ timeout: 15000 });
  await openHttpTab(page, "bench", fixture.url);
  await page.locator('[data-tool="tool_00001"]').waitFor({ timeout: 20000 });
  assert.equal(await page.getByTestId("tool-count").textContent(), String(TOOLS + 1));
  const drawn = await rowCount(page);
  assert.ok(drawn > 5 && drawn < 100, `${drawn} rows in the document`);
  assert.equal(await page.locator('[data-tool="tool_02999"]').count(), 0);

  await t.test("search finds a row far down, and clearing it shows the top again", async () => {
    const search = page.getByPlaceholder("Search tools...");
    await search.fill("tool_02999");
    await page.locator('[data-tool="tool_02999"]').click();
    await page.locator("#arg-value").waitFor({ timeout: 10000 });
    await page.getByText("← Back to Tools").click();
    await search.fill("");
    await page.locator('[data-tool="echo"]').waitFor({ timeout: 10000 });
  });

  await t.test("scrolling to the end brings the last rows in and lets the first go", async () => {
    await page.evaluate(() => {
      const list = document.querySelector('[data-tool="echo"]').closest(".overflow-auto");
      list.scrollTop = list.scrollHeight;
    });
    await page.locator(`[data-tool="tool_0${TOOLS}"]`).waitFor({ timeout: 10000 });
    assert.equal(await page.locator('[data-tool="echo"]').count(), 0);
    assert.ok((await rowCount(page)) < 100);
  });

  await t.test("Tab walks past the drawn rows", async () => {
    await page.evaluate(() => {
      const list = document.querySelector("[data-tool]").closest(".overflow-auto");
      list.scrollTop = 0;
    });
    await page.locator('[data-tool="echo"]').focus();
    for (let i = 0; i < 60; i++) await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => document.activeElement?.getAttribute("data-tool"));
    assert.equal(focused, "tool_00060");
    await page.keyboard.press("Enter");
    await page.locator("#arg-value").waitFor({ timeout: 10000 });
  });
});
