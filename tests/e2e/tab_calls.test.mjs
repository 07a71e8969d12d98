// Every call goes to the server of the tab it is made on, as a new user meets
// it with the published reference server over stdio and over streamable HTTP
// in two tabs: after the stdio tab is disconnected in the switcher, or its
// server is killed, Execute there shows an error and the HTTP server gets no
// call; the disconnected tab's screens show none of its old lists. A server
// whose list answers hold no list says so where the list would be. The
// Authentication screen's storage note, and the folder it speaks of.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { isRunning, Program, repo, waitFor } from "./lib/program.mjs";
import { descendantsWith, everything, startHttpEverything } from "./lib/everything.mjs";
import { startHttpFixture, Ui, xpathText } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const STDIO = "Everything";
const HTTP = "Everything HTTP";
const SHAPES = "Wrong Shapes";
const IDENTIFIER = "com.ferrowyn.lumbra";

/** A proxy in front of `target` that notes the JSON-RPC methods of every request body it passes on. */
async function countingProxy(target) {
  const methods = [];
  const server = http.createServer((req, res) => {
    const parts = [];
    req.on("data", (chunk) => parts.push(chunk));
    req.on("end", () => {
      const body = Buffer.concat(parts);
      try {
        for (const message of [JSON.parse(body.toString("utf8"))].flat()) if (typeof message?.method === "string") methods.push(message.method);
      } catch {
        // Not JSON (a GET of the event stream): nothing to count.
      }
      const upstream = http.request(
        { host: "127.0.0.1", port: target, method: req.method, path: req.url, headers: { ...req.headers, host: `127.0.0.1:${target}` } },
        (answer) => {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
        },
      );
      upstream.on("error", () => res.destroy());
      res.on("close", () => upstream.destroy());
      upstream.end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    port: server.address().port,
    count: (method) => methods.filter((m) => m === method).length,
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

test("every call goes to its own tab's server", async (t) => {
  const server = await startHttpEverything();
  const httpPort = server.port;
  t.after(() => server.stop());
  const proxy = await countingProxy(httpPort);
  t.after(() => proxy.stop());
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  const connected = (name) => ui.statusBecomes("Connected", { what: `${name} connected` });
  const disconnected = (name) => ui.statusBecomes("Disconnected", { what: `${name} disconnected`, timeout: 20000 });
  const toggle = async (name, action) => {
    await ui.click('[data-testid="switcher-trigger"]');
    await ui.click(`${ui.switcherRow(name)}//button[@aria-label=${xpathText(action)}]`, { xpath: true });
    await ui.closeSwitcher();
  };
  const tools = () => p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.dataset.tool)`);
  const selectEcho = async (message) => {
    await waitFor(async () => (await tools()).includes("echo"), { what: "the tool echo", timeout: 30000 });
    await ui.click('[data-screen="/tools"] [data-tool="echo"]');
    await ui.type("#arg-message", message);
  };
  // Execute on the open tool; the result panel is emptied at the click, so the one read is this run's.
  const execute = async () => {
    await ui.clickButton("Execute Tool");
    const json = await waitFor(() => ui.text('[data-testid="result-json"]'), { what: "the result", timeout: 40000 });
    const panel = await ui.text('[data-testid="result-panel"]');
    return { json: JSON.parse(json), status: /Status: (Success|Error)/.exec(panel)?.[1] };
  };
  const backToList = () => ui.clickButton("← Back to Tools");
  // At the window's minimum size; the picture itself is taken only when QUILLORY_SCREENSHOTS names a folder.
  const atMinimum = async (name) => {
    await shrinkToMinimum(p);
    await screenshot(p, name);
  };

  // The stdio tab without its connection: Execute says so, its list is gone, the HTTP server heard nothing.
  const refusedOnStdioTab = async (state) => {
    const after = await execute();
    assert.equal(after.status, "Error", JSON.stringify(after.json));
    assert.match(JSON.stringify(after.json), /Not connected to MCP server/);
    assert.equal(proxy.count("tools/call"), 0, "the HTTP server received a tools/call");
    await backToList();
    const centre = await ui.text('[data-testid="tools-centre"]');
    assert.match(centre, state);
    assert.deepEqual(await tools(), []);
    assert.equal(await ui.text('[data-testid="tool-count"]'), "0");
  };

  await t.test("two tabs: the stdio tab's call goes to the stdio server", async () => {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    await ui.openAddServer();
    await ui.addOtherProject({ name: STDIO, command: `${everything} stdio` });
    await connected(STDIO);
    await ui.addFromSwitcher({ name: HTTP, url: `http://127.0.0.1:${proxy.port}/mcp` });
    await connected(HTTP);
    await ui.switchTo(STDIO);
    await connected(STDIO);
    await ui.openScreen("Tools");
    await selectEcho("from the stdio tab");
    const first = await execute();
    assert.equal(first.status, "Success", JSON.stringify(first.json));
    assert.match(JSON.stringify(first.json), /from the stdio tab/);
    assert.equal(proxy.count("tools/call"), 0);
  });

  await t.test("after Disconnect in the switcher, Execute on the stdio tab shows an error and reaches no other server", async () => {
    await toggle(STDIO, "Disconnect");
    await disconnected(STDIO);
    assert.equal(await ui.label(), STDIO);
    await refusedOnStdioTab(/^Disconnected/);
    await atMinimum("tools-disconnected");
  });

  await t.test("after kill -9 of the stdio server, the same", async () => {
    await p.cmd("POST", "/window/rect", { width: 1400, height: 900 });
    await toggle(STDIO, "Connect");
    await connected(STDIO);
    await selectEcho("after the restart");
    // The server of the first connection has been ended by the Disconnect; only the new one runs.
    const pids = await waitFor(() => {
      const running = descendantsWith(p.driver.pid, "server-everything", "stdio").filter(isRunning);
      return running.length === 1 && running;
    }, { what: "one stdio server" });
    process.kill(pids[0], "SIGKILL");
    await disconnected(STDIO);
    // A server gone by itself leaves its cause on the tab.
    await refusedOnStdioTab(/Connection Failed.*MCP server process exited \(killed by signal 9\)/);
    // The HTTP tab still works, with its own server.
    await ui.switchTo(HTTP);
    await connected(HTTP);
    await selectEcho("over HTTP");
    const http = await execute();
    assert.equal(http.status, "Success", JSON.stringify(http.json));
    assert.equal(proxy.count("tools/call"), 1);
    await backToList();
  });

  await t.test("a list answer without its list says so where the list would be", async (st) => {
    const faults = await startHttpFixture(join(repo, "tests/fixtures/mcp/http-list-faults-server.mjs"));
    st.after(() => faults.stop());
    await ui.addFromSwitcher({ name: SHAPES, url: `http://127.0.0.1:${faults.port}/wrong-shape` });
    await connected(SHAPES);
    const listError = (route) =>
      waitFor(() => ui.text(`[data-screen="${route}"] [data-testid="list-error"]`), { what: `the list error on ${route}`, timeout: 30000 });
    await ui.openScreen("Tools");
    assert.match(await listError("/tools"), /The server's tools\/list answer has no list of tools/);
    assert.ok(!(await ui.text('[data-screen="/tools"]')).includes("No tools found"));
    await atMinimum("tools-wrong-shape");
    await ui.openScreen("Resources");
    assert.match(await listError("/resources"), /The server's resources\/list answer has no list of resources/);
    await ui.openScreen("Prompts");
    assert.match(await listError("/prompts"), /The server's prompts\/list answer has no list of prompts/);
  });

  await t.test("the Authentication screen says where credentials are kept, and the folder is the user's alone", async () => {
    await ui.openScreen("Authentication");
    const note = await waitFor(() => ui.text('[data-testid="storage-note"]'), { what: "the storage note" });
    assert.match(note, /data folder/);
    assert.match(note, /only by your user/);
    assert.match(note, /only to that server's origin/);
    assert.doesNotMatch(note, /memory/);
    await atMinimum("auth-storage-note");
    // The page's storage is under the data folder; folders of mode 0700 let no one else reach what they hold.
    const data = join(p.home, ".local/share", IDENTIFIER);
    const storage = join(data, "webview/localstorage");
    assert.ok(readdirSync(storage).some((name) => name.endsWith(".localstorage")), "the page's local storage");
    for (const folder of [data, join(data, "webview")]) assert.equal((statSync(folder).mode & 0o777).toString(8), "700", folder);
  });
});
