import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";

test("project watchers and widget dev servers through the real bridge", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "quillory-e2e-"));
  const report = join(home, "widget-report.json");
  // The program's children inherit its environment; the fake dev server reports to this file.
  const p = await new Program({ home, env: { QUILLORY_FAKE_DEV_REPORT: report } }).start();
  t.after(() => p.stop());

  await t.test("a saved source file reaches the page as mcp-file-changed", async () => {
    await p.exec(`window.__changes = [];
      window.addEventListener("quillory:event", (e) => {
        if (e.detail.event === "mcp-file-changed") window.__changes.push(JSON.stringify(e.detail.payload));
      });`);
    const project = join(p.home, "watched");
    mkdirSync(join(project, "src"), { recursive: true });
    assert.deepEqual((await p.invoke("start_file_watcher", { projectPath: project })).ok, null);
    assert.deepEqual((await p.invoke("is_watching_project", { projectPath: project })).ok, true);
    assert.deepEqual((await p.invoke("get_watched_projects")).ok, [project]);
    writeFileSync(join(project, "src", "index.ts"), "export {};\n");
    const payload = JSON.parse(
      await waitFor(() => p.exec("return (window.__changes || [])[0]"), { what: "mcp-file-changed" }),
    );
    assert.deepEqual(Object.keys(payload), ["changedFiles", "projectPath", "timestamp"]);
    assert.deepEqual(payload.changedFiles, [join(project, "src", "index.ts")]);
    assert.equal(payload.projectPath, project);
    assert.ok(Math.abs(payload.timestamp - Date.now() / 1000) < 60);
    const missing = await p.invoke("start_file_watcher", { projectPath: join(p.home, "nope") });
    assert.equal(missing.err, `Project path does not exist: ${join(p.home, "nope")}`);
    assert.deepEqual((await p.invoke("stop_all_file_watchers")).ok, null);
    assert.deepEqual((await p.invoke("get_watched_projects")).ok, []);
  });

  await t.test("a widget dev server starts through npm and stops", async () => {
    const project = join(repo, "tests/fixtures/widgets-project");
    const started = await p.invoke("widgets_start_server", {
      projectPath: project,
      widgetsPath: join(project, "src/widgets"),
      preferredPort: 47401,
    });
    assert.ok(started.ok, JSON.stringify(started));
    assert.deepEqual(Object.keys(started.ok), ["pid", "port", "project_path"]);
    assert.equal(started.ok.project_path, project);
    const listed = await p.invoke("widgets_list_servers");
    assert.deepEqual(listed.ok, [started.ok]);
    await waitFor(() => existsSync(report), { what: "dev server report" });
    const seen = JSON.parse(readFileSync(report, "utf8"));
    assert.deepEqual(seen.argv, ["--port", String(started.ok.port)]);
    assert.equal(seen.NODE_ENV, "development");
    assert.deepEqual((await p.invoke("widgets_stop_server", { projectPath: project })).ok, null);
    assert.deepEqual((await p.invoke("widgets_list_servers")).ok, []);
    assert.ok(p.output().includes(`[Widgets] Widget dev server stopped for ${project}`));
  });
});
