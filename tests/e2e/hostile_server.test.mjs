import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo } from "./lib/program.mjs";

test("a stdio server answering 100,000 nested levels gets an error and the program goes on", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());

  const connected = await p.invoke("mcp_connect_stdio", {
    name: "hostile",
    command: "node",
    args: [join(repo, "tests/fixtures/mcp/raw-line-server.mjs"), "hostile"],
  });
  assert.equal(typeof connected.ok, "string", JSON.stringify(connected));
  const connectionId = connected.ok;

  const deep = await p.invoke("mcp_send_message", { connectionId, method: "deep", params: { depth: 100000 }, id: 1 });
  assert.equal(typeof deep.err, "string", JSON.stringify(deep).slice(0, 200));
  assert.match(deep.err, /^Failed to parse response '.{1000}\.\.\.' \(\d+ bytes\): nested too deeply \(more than 512 levels\)$/s);

  // The same connection and the rest of the program still answer.
  const next = await p.invoke("mcp_send_message", { connectionId, method: "ping", params: {}, id: 2 });
  assert.equal(next.ok?.result?.method, "ping", JSON.stringify(next));
  assert.equal((await p.invoke("get_app_version")).ok, "3.1.3");
  await p.invoke("mcp_disconnect", { connectionId });
});
