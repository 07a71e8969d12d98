// Payloads cross the page bridge and the stdio exchange unchanged, whatever
// their characters and size, and a failing command still answers its own text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo } from "./lib/program.mjs";

const server = join(repo, "tests/fixtures/mcp/bench-server.mjs");

test("the bridge passes payloads through unchanged", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());

  const connected = await p.invoke("mcp_connect_stdio", { name: "bench", command: process.execPath, args: [server] });
  assert.equal(connected.err, undefined, connected.err);
  const connectionId = connected.ok;
  const init = await p.invoke("mcp_send_message", {
    connectionId,
    method: "initialize",
    params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "e2e", version: "1" } },
    id: 1,
  });
  assert.equal(init.ok.id, 1);

  const texts = {
    "non-ASCII": 'café – ünïcødé 日本語 😀 \u2028\u2029 "quotes" \\ back\tslash\n',
    large: "0123456789abcdef".repeat(16 * 1024) + "\u00e9\ud83d\ude00",
    "many lines in one": Array.from({ length: 200 }, (_, i) => `line ${i}\n`).join(""),
  };
  for (const [name, text] of Object.entries(texts)) {
    const r = await p.invoke("mcp_send_message", {
      connectionId,
      method: "tools/call",
      params: { name: "echo", arguments: { text } },
      id: `call-${name}`,
    });
    assert.equal(r.err, undefined, `${name}: ${r.err}`);
    assert.equal(r.ok.id, `call-${name}`);
    assert.equal(r.ok.result.content[0].text, text, name);
  }

  const missing = await p.invoke("mcp_send_message", { connectionId: "nope", method: "ping" });
  assert.deepEqual(Object.keys(missing).sort(), ["err", "id"]);
  assert.equal(missing.err, "Connection not found: nope");

  // A request the relay cannot read is dropped; the bridge keeps answering after it.
  await p.exec(`document.dispatchEvent(new CustomEvent("quillory:ipc-request", { detail: { cmd: "get_app_version" } }));
                document.dispatchEvent(new CustomEvent("quillory:ipc-request", { detail: "{not json" }));`);
  const version = await p.invoke("get_app_version");
  assert.equal(typeof version.ok, "string");
});

// Large replies by the thousand: the program's own JavaScript heap used to
// collect under them and crash the program after a few hundred.
test("thousands of large replies leave the program running", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await p.cmd("POST", "/timeouts", { script: 120000 });
  const r = await p.execAsync(
    `const [done] = arguments;
     const id64k = "x".repeat(64 * 1024);
     // Ids of our own: the page's calls count from 1.
     const call = (n) => new Promise((resolve) => {
       const id = "bulk-" + n;
       const onReply = (e) => {
         const r = JSON.parse(e.detail);
         if (r.id !== id) return;
         document.removeEventListener("quillory:ipc-response", onReply);
         resolve(r);
       };
       document.addEventListener("quillory:ipc-response", onReply);
       document.dispatchEvent(new CustomEvent("quillory:ipc-request",
         { detail: JSON.stringify({ id, cmd: "mcp_send_message", args: { connectionId: id64k, method: "ping" } }) }));
     });
     (async () => {
       const faults = [];
       for (let n = 0; n < 3000; n++) {
         const r = await call(n);
         if (r.err !== "Connection not found: " + id64k) faults.push(n + ": " + JSON.stringify(r).slice(0, 300));
       }
       return faults;
     })().then((faults) => done({ faults }), (e) => done({ error: String(e) }));`,
  );
  assert.deepEqual(r, { faults: [] });
  const version = await p.invoke("get_app_version");
  assert.equal(typeof version.ok, "string");
});
