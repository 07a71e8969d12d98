import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";

test("program commands through the real bridge", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());

  await t.test("values and argument errors come back as plain results", async () => {
    assert.equal((await p.invoke("get_app_version")).ok, "3.1.3");
    mkdirSync(join(p.home, "work", "alpha"), { recursive: true });
    writeFileSync(join(p.home, "work", "note.txt"), "x");
    const listing = await p.invoke("browse_directory", { path: join(p.home, "work") });
    assert.equal(listing.ok.current_path, join(p.home, "work"));
    assert.deepEqual(
      listing.ok.contents.map((e) => e.name),
      ["alpha", "note.txt"],
    );
    const bad = await p.invoke("browse_directory", { path: 5 });
    assert.equal(typeof bad.err, "string");
    assert.match(bad.err, /^invalid args `path` for command `browse_directory`: invalid type: integer `5`, expected a string/);
  });

  await t.test("an OAuth discovery record of a stdio server reaches the page as an event", async () => {
    await p.exec(`window.__events = [];
      window.addEventListener("quillory:event", (e) => window.__events.push(e.detail));`);
    const project = join(p.home, "proj");
    mkdirSync(project, { recursive: true });
    const connected = await p.invoke("mcp_connect_stdio", {
      name: "fixture",
      command: "node",
      args: [join(repo, "tests/fixtures/mcp/stdio-server.mjs"), "--oauth-port", "4555"],
      cwd: project,
    });
    assert.equal(typeof connected.ok, "string", JSON.stringify(connected));
    const event = await waitFor(() =>
      p.exec("const e = (window.__events || []).find((e) => e.event === 'oauth-discovery'); return e && JSON.stringify(e)"),
    ).then(JSON.parse);
    assert.equal(event.payload.projectPath, project);
    assert.equal(event.payload.discovery.port, 4555);
    assert.deepEqual(Object.keys(event.payload), ["projectPath", "discovery"]);
    const stored = await p.invoke("get_oauth_discovery", { projectPath: project });
    assert.equal(stored.ok.port, 4555);
    await p.invoke("mcp_disconnect", { connectionId: connected.ok });
  });
});
