// A server that offers a tool only once the client has sent
// "notifications/initialized" (as a notification, without an id), added as a
// new user would over stdio, SSE and streamable HTTP: on each the tools
// screen lists the tool and runs it as a task.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { startHttpFixture, Ui } from "./lib/ui.mjs";

const fixture = join(repo, "tests/fixtures/mcp/initialized-server.mjs");

test("a tool offered after the initialized notification, on every transport", async (t) => {
  const http = await startHttpFixture(fixture);
  t.after(() => http.stop());
  const p = await new Program().start();
  t.after(() => p.stop());
  const ui = new Ui(p);
  await ui.splashGone();

  const label = () => ui.text('[data-testid="switcher-label"]');
  const status = () => ui.text('[data-testid="connection-status"]');
  const listed = () =>
    p.exec(`return [...document.querySelectorAll('[data-screen="/tools"] [data-tool]')].map((el) => el.dataset.tool)`);

  // Adds the server, waits for it to connect, and runs the late tool as a task from the tools screen.
  const addAndRun = async (server, { first = false } = {}) => {
    if (first) {
      await ui.openAddServer();
    } else {
      await ui.clickButton("Add / Manage Projects");
      await ui.clickButton("Add New Project");
    }
    await ui.addOtherProject(server);
    await waitFor(async () => (await label()) === server.name, { what: `the ${server.name} tab` });
    await waitFor(async () => (await status()) === "Connected", { what: `the ${server.name} connection`, timeout: 30000 });
    if (first) await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
    // The switch clears the previous tab's selection before this tab's list loads.
    await waitFor(() => p.exec(`return document.querySelector('[data-testid="task-started"]') === null`), {
      what: "the previous selection to clear",
    });
    const names = await waitFor(async () => {
      const found = await listed();
      return found.includes("after_init_job") && found;
    }, { what: `the late tool over ${server.name}` });
    assert.deepEqual([...names].sort(), ["after_init_job", "echo"]);

    await ui.click('[data-screen="/tools"] [data-tool="after_init_job"]');
    await ui.click('[data-testid="run-as-task"]');
    const started = await waitFor(() => ui.text('[data-testid="task-started"]'), { what: `the task over ${server.name}` });
    assert.match(started, /Task started/);
  };

  await t.test("over stdio", () => addAndRun({ name: "Init Stdio", command: `node ${fixture}` }, { first: true }));
  await t.test("over SSE", () => addAndRun({ name: "Init Sse", url: `http://127.0.0.1:${http.port}/sse` }));
  // Needs mcp_connect_http to send the notification after initialize on streamable HTTP.
  await t.test("over streamable HTTP", () => addAndRun({ name: "Init Http", url: `http://127.0.0.1:${http.port}/mcp` }));
});
