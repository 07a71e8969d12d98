// A stdio server that never answers: its call waits off the window's thread,
// so the page keeps running scripts and painting and other commands answer;
// disconnecting the server ends the waiting call with its reason.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";

const raw = join(repo, "tests/fixtures/mcp/raw-line-server.mjs");

test("a silent stdio server does not stop the window", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());

  const silent = await p.invoke("mcp_connect_stdio", { name: "silent", command: process.execPath, args: [raw, "silent"] });
  const echo = await p.invoke("mcp_connect_stdio", { name: "echo", command: process.execPath, args: [raw, "echo"] });
  assert.equal(typeof silent.ok, "string", JSON.stringify(silent));
  assert.equal(typeof echo.ok, "string", JSON.stringify(echo));

  // The call is left waiting in the page; WebDriver's own script returns at once.
  await p.exec(
    `const [connectionId] = arguments;
     window.__silent = null;
     const id = 700001;
     const onReply = (e) => {
       const r = JSON.parse(e.detail);
       if (r.id !== id) return;
       document.removeEventListener("quillory:ipc-response", onReply);
       window.__silent = r;
     };
     document.addEventListener("quillory:ipc-response", onReply);
     document.dispatchEvent(new CustomEvent("quillory:ipc-request", { detail: JSON.stringify({
       id, cmd: "mcp_send_message", args: { connectionId, method: "tools/list", params: {}, id: 1 } }) }));`,
    [silent.ok],
  );

  const painted = await p.execAsync(
    "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(document.readyState)));",
  );
  assert.equal(painted, "complete");
  assert.equal((await p.invoke("get_app_version")).ok, "3.1.3");
  const other = await p.invoke("mcp_send_message", { connectionId: echo.ok, method: "ping", params: {}, id: 2 });
  assert.equal(other.ok?.result?.method, "ping", JSON.stringify(other));
  assert.equal((await p.invoke("mcp_list_connections")).ok.length, 2);
  assert.equal(await p.exec("return window.__silent"), null);

  assert.equal((await p.invoke("mcp_disconnect", { connectionId: silent.ok })).ok, null);
  const ended = await waitFor(() => p.exec("return window.__silent"), { timeout: 5000, what: "the waiting call to end" });
  assert.equal(ended.err, "Connection closed while waiting for response to 'tools/list'");
});
