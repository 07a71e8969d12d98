// Moving between routes inside the window loads payloads, never documents;
// a reload on a route's address comes back to that route.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startHarness, screenShown } from "./harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

test("moving from /tools/ to /chat/ fetches the payload and no new document", async () => {
  const { page, context } = await h.newPage();
  await page.goto(h.server.origin + "/tools");
  assert.equal(await screenShown(page), "/tools");
  await page.evaluate(() => {
    window.__sameDocument = true;
  });
  const from = h.server.log.length;
  await page.evaluate(() => window.next.router.push("/chat"));
  await page.locator('[data-screen="/chat"]').waitFor({ timeout: 15000 });
  assert.equal(await page.evaluate(() => window.__sameDocument), true);
  assert.equal(new URL(page.url()).pathname, "/chat/");
  const requests = h.server.log.slice(from);
  assert.deepEqual(requests.filter((r) => r.dest === "document" || r.key.endsWith(".html")), []);
  assert.ok(
    requests.some((r) => r.url.startsWith("/chat/index.txt?") && r.key === "/chat/index.txt"),
    JSON.stringify(requests),
  );
  await context.close();
});

test("a reload on /settings/ shows the settings route, query kept", async () => {
  const { page, context } = await h.newPage();
  await page.goto(h.server.origin + "/settings/?csp=strict");
  // the shell answers "/settings/" with the root document
  assert.equal(h.server.log.find((r) => r.url === "/settings/?csp=strict")?.key, "/index.html");
  assert.equal(await screenShown(page), "/settings");
  const where = new URL(page.url());
  assert.equal(where.pathname + where.search, "/settings/?csp=strict");
  await page.reload();
  assert.equal(await screenShown(page), "/settings");
  await context.close();
});

test("an address that names no route stays on the root document without looping", async () => {
  const { page, context } = await h.newPage();
  const from = h.server.log.length;
  await page.goto(h.server.origin + "/nowhere/");
  assert.equal(await screenShown(page), "/");
  await page.waitForTimeout(300);
  const documents = h.server.log.slice(from).filter((r) => r.dest === "document");
  assert.equal(documents.length, 1);
  await context.close();
});
