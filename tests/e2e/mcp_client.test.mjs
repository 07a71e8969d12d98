// The page's MCP client in the real window: a project whose server is the
// SDK stdio fixture is connected, listed, called and disconnected, and the
// traffic log holds each exchange.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";

const fixture = join(repo, "tests/fixtures/mcp/stdio-server.mjs");

test("the MCP client against the stdio fixture", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());

  // Only a window driven by WebDriver exposes the client.
  await waitFor(() => p.exec("return navigator.webdriver === true && typeof window.__quilloryApi === 'object'"), {
    what: "the MCP client in the page",
  });

  const project = mkdtempSync(join(tmpdir(), "quillory-mcp-project-"));
  mkdirSync(join(project, "src"));
  writeFileSync(join(project, ".env"), "FIXTURE_GREETING=hello-from-env\n");

  // Runs `body` (an async function of api, traffic and the arguments) in the page.
  const inPage = (body, ...args) =>
    p.execAsync(
      `const done = arguments[arguments.length - 1];
       const api = window.__quilloryApi, traffic = window.__quilloryTraffic;
       (${body})(api, traffic, ...Array.from(arguments).slice(0, -1))
         .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
      args,
    );

  await t.test("connecting runs the handshake and starts the watcher", async () => {
    const r = await inPage(
      `async (api, traffic, folder, node, script) => {
         let switched = 0;
         window.addEventListener("project-switched", () => switched++);
         traffic.getState().clear();
         await api.connectToProject(folder, node, [script, "--quiet"]);
         return { switched, active: api.projectPath, connected: api.isConnectedTo(folder),
                  methods: traffic.getState().entries.map((e) => e.direction + " " + e.method) };
       }`,
      project,
      process.execPath,
      fixture,
    );
    assert.equal(r.error, undefined, r.error);
    assert.deepEqual(r.value.methods, ["request initialize", "response initialize"]);
    assert.equal(r.value.switched, 1);
    assert.equal(r.value.active, project);
    assert.equal(r.value.connected, true);
    const watching = await p.invoke("is_watching_project", { projectPath: project });
    assert.equal(watching.ok, true);
  });

  await t.test("tools are listed and called; the traffic log holds both entries of each", async () => {
    const r = await inPage(
      `async (api, traffic) => {
         traffic.getState().clear();
         const listed = await api.listTools();
         const echoed = await api.callTool("echo", { text: "hi" }, "jwt-e2e-secret");
         const env = await api.callTool("get_env", { name: "FIXTURE_GREETING" });
         return { names: listed.tools.map((t) => t.name), echoed, env,
                  entries: traffic.getState().entries };
       }`,
    );
    assert.equal(r.error, undefined, r.error);
    assert.ok(r.value.names.includes("echo") && r.value.names.includes("add"), r.value.names.join(","));
    assert.deepEqual(r.value.echoed.content, [{ type: "text", text: "echo: hi" }]);
    // The server started in the project folder, with its .env.
    assert.deepEqual(r.value.env.content, [{ type: "text", text: "hello-from-env" }]);

    const entries = r.value.entries;
    assert.deepEqual(
      entries.map((e) => `${e.direction} ${e.method}`),
      ["request tools/list", "response tools/list", "request tools/call", "response tools/call", "request tools/call", "response tools/call"],
    );
    for (let i = 0; i < entries.length; i += 2) {
      assert.equal(entries[i].requestId, entries[i + 1].requestId);
      assert.equal(entries[i].transportType, "stdio");
      assert.equal(entries[i].projectPath, project);
      assert.equal(typeof entries[i + 1].durationMs, "number");
    }
    assert.deepEqual(entries[2].params.arguments, { text: "hi", _meta: { jwtToken: "***", token: "***" } });
    assert.ok(!JSON.stringify(entries).includes("jwt-e2e-secret"));
    assert.ok(!p.output().includes("jwt-e2e-secret"), "a token reached the program's output");
  });

  await t.test("disconnecting stops the watcher and leaves no active project", async () => {
    const r = await inPage(
      `async (api, traffic, folder) => {
         await api.disconnectProject(folder);
         return { active: api.projectPath, connected: api.isConnected(), left: api.mcpManager.connections.size };
       }`,
      project,
    );
    assert.deepEqual(r.value, { active: null, connected: false, left: 0 });
    const watching = await p.invoke("is_watching_project", { projectPath: project });
    assert.equal(watching.ok, false);
    const listed = await p.invoke("mcp_list_connections");
    assert.deepEqual(listed.ok, []);
  });
});
