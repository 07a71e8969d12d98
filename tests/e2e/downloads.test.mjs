// Downloads from the real window: a stdio server is added as a new user would,
// its lines show on the logs screen, and "Download logs" writes them as JSON
// into the automation download folder. Files the page makes never replace an
// existing file, a file from an outside address is refused, and a failed save
// is reported.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";

const stdioFixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");
const NAME = "Log Fixture";

// Starts a download of `text` named `name`, as the page's own buttons do.
const pageDownload = (p, name, text) =>
  p.exec(
    `const [name, text] = arguments;
     const link = document.createElement("a");
     link.href = URL.createObjectURL(new Blob([text], { type: "application/json" }));
     link.download = name;
     document.body.appendChild(link);
     link.click();
     link.remove();`,
    [name, text],
  );

test("downloads from the window", async (t) => {
  let attachmentRequests = 0;
  const outside = createServer((req, res) => {
    attachmentRequests += 1;
    res.writeHead(200, { "content-type": "application/octet-stream", "content-disposition": 'attachment; filename="outside.bin"' });
    res.end("outside bytes");
  });
  await new Promise((r) => outside.listen(0, "127.0.0.1", r));
  t.after(() => outside.close());

  const p = new Program();
  const downloads = join(p.home, "saved");
  mkdirSync(downloads);
  p.extraEnv = { QUILLORY_DOWNLOAD_DIR: downloads };
  await p.start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  const files = () => readdirSync(downloads).sort();

  await t.test("\"Download logs\" saves the server's lines as JSON", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await ui.openAddServer();
    await ui.addOtherProject({ name: NAME, command: `node ${stdioFixture}` });
    await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
      what: "the connection",
      timeout: 30000,
    });
    await ui.click('//nav//a[span[normalize-space(.)="Logs"]]', { xpath: true });
    await waitFor(
      () =>
        p.exec(`return [...document.querySelectorAll('[data-screen="/logs"] [data-testid="log-row"][data-source="server"]')]
                  .some((row) => row.textContent.includes("structured hello"))`),
      { what: "the server's lines on the logs screen" },
    );

    await ui.click('[data-screen="/logs"] button[aria-label="Download logs"]');
    const [saved] = await waitFor(() => files().length === 1 && files(), { what: "the downloaded file" });
    // WebKit turns the name's colons into "_" before the shell sees it.
    assert.match(saved, /^lumbra-logs-\d{4}-\d\d-\d\dT\d\d[:_]\d\d[:_]\d\d\.json$/);
    const entries = await waitFor(() => {
      try {
        return JSON.parse(readFileSync(join(downloads, saved), "utf8"));
      } catch {
        return null; // still being written
      }
    }, { what: "the file's JSON" });
    const server = entries.filter((e) => e.source === "server");
    assert.deepEqual(
      server.map((e) => e.message).sort(),
      ["listening on stdio", "quillory-stdio-fixture starting", "ready", "structured hello", "this fixture is for tests only"],
    );
    const traffic = entries.filter((e) => e.source === "traffic").map((e) => `${e.method} ${e.direction}`);
    for (const item of ["initialize request", "initialize response"]) assert.ok(traffic.includes(item), traffic.join(", "));
    rmSync(join(downloads, saved));
  });

  await t.test("a second file of the same name gets a numbered name; the first is kept", async () => {
    await pageDownload(p, "same.json", '{"n":1}');
    await waitFor(() => readFileSync(join(downloads, "same.json"), "utf8") === '{"n":1}', { what: "the first file" });
    await pageDownload(p, "same.json", '{"n":2}');
    await waitFor(() => readFileSync(join(downloads, "same (1).json"), "utf8") === '{"n":2}', { what: "the second file" });
    assert.equal(readFileSync(join(downloads, "same.json"), "utf8"), '{"n":1}');
  });

  await t.test("a suggested name cannot leave the download folder", async () => {
    await pageDownload(p, "../../escape.json", "{}");
    const saved = await waitFor(() => files().find((f) => f.includes("escape")), { what: "the sanitised file" });
    assert.equal(saved, "escape.json");
    assert.deepEqual(readdirSync(p.home).filter((f) => f.includes("escape")), []);
    assert.deepEqual(readdirSync(join(p.home, "..")).filter((f) => f.includes("escape")), []);
  });

  await t.test("a download from an outside address is refused and writes nothing", async () => {
    const before = files();
    await p.exec(
      `const frame = document.createElement("iframe");
       frame.src = arguments[0];
       document.body.appendChild(frame);`,
      [`http://127.0.0.1:${outside.address().port}/file`],
    );
    await waitFor(() => p.output().includes("Download refused: Only files the app makes can be saved from this window."), {
      what: "the refusal",
    });
    assert.ok(attachmentRequests > 0);
    assert.deepEqual(files(), before);
  });

  await t.test("a save that cannot happen is reported", async () => {
    rmSync(downloads, { recursive: true });
    await pageDownload(p, "lost.json", "{}");
    await waitFor(() => p.output().includes(`Download failed: Download folder ${downloads} does not exist`), {
      what: "the failure",
    });
  });
});
