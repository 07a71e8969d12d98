// Deploying a Ferrowyn project to the cloud stand-in as a signed-in user does:
// the project opens from the connect dialog, the canvas's cloud area links it
// to a cloud project, and "Deploy" packs it, uploads the archive to the
// storage stand-in, confirms, and follows the status until it is live. A
// command server's tab is told that only project folders can be deployed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync, existsSync, lstatSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { Program, repo, waitFor } from "./lib/program.mjs";
import { makeFerrowynProject } from "./lib/ferrowyn-project.mjs";
import { Ui } from "./lib/ui.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";
import { startStandIn } from "../fixtures/cloud/spawn-stand-in.mjs";

const PROJECT = "deploy-app";
const TOKEN = "cloud-token-1";
const EXCLUDED_TOP = new Set(["node_modules", "dist", ".git", ".env"]);

/** Every entry below the folder as the archive names it: folders end in "/". */
function entriesOf(folder) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      const rel = relative(folder, full);
      if (EXCLUDED_TOP.has(rel.split("/")[0])) continue;
      if (lstatSync(full).isDirectory()) {
        found.push(rel + "/");
        walk(full);
      } else found.push(rel);
    }
  };
  walk(folder);
  return found.sort();
}

test("a signed-in user deploys a project from the home canvas to the cloud", async (t) => {
  const cloud = await startStandIn("cloud");
  t.after(() => cloud.stop());

  // The desktop's opener, recording what it was asked to open.
  const home = mkdtempSync(join(tmpdir(), "quillory-e2e-"));
  const bin = join(home, "bin");
  mkdirSync(bin);
  const opened = join(bin, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\necho "$1" >> "${opened}"\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);

  // A temporary folder of the test's own, to see what the deploy leaves in it.
  const temp = join(home, "tmp");
  mkdirSync(temp);
  const p = await new Program({ home, env: { PATH: `${bin}:${process.env.PATH}`, TMPDIR: temp } }).start();
  t.after(() => p.stop());
  const ui = new Ui(p);

  const folder = makeFerrowynProject(p.home, PROJECT);
  writeFileSync(join(folder, ".env"), "API_KEY=abc123\n# a comment\nREGION = eu-west\n");
  writeFileSync(join(folder, ".env.example"), "API_KEY=\n");
  mkdirSync(join(folder, "dist"));
  writeFileSync(join(folder, "dist/index.js"), "built\n");
  mkdirSync(join(folder, ".git"));
  writeFileSync(join(folder, ".git/HEAD"), "ref: refs/heads/main\n");
  mkdirSync(join(folder, "src/lib/dist"), { recursive: true });
  writeFileSync(join(folder, "src/lib/dist/kept.ts"), "export {};\n");
  mkdirSync(join(folder, "assets/empty"), { recursive: true });

  // Signed in: the sign-in as the page keeps it, pointed at the stand-in.
  await p.exec(
    `const [origin, token] = arguments;
     localStorage.setItem("vantrel_jwt_token", token);
     localStorage.setItem("vantrel_user", JSON.stringify({ id: "user_1", email: "ada@example.test", organizations: ["org_1"] }));
     localStorage.setItem("vantrel_current_org_id", "org_1");
     localStorage.setItem("vantrel_api_url", origin + "/api/v1");
     localStorage.setItem("vantrel_auth_url", origin + "/lumbra/auth/login");
     location.reload();`,
    [cloud.origin, TOKEN],
  );
  await waitFor(() => p.exec("return document.readyState === 'complete' && localStorage.getItem('vantrel_jwt_token') !== null"), {
    what: "the page again",
  });

  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAddServer();
  await ui.click('//div[@role="dialog"]//button[@role="tab" and normalize-space(.)="Zandor Project"]', { xpath: true });
  await ui.click(`//button[@data-testid="browse-entry" and span[normalize-space(.)="${PROJECT}"]]`, { xpath: true });
  await ui.clickButton("Open Project");
  await waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", {
    what: "the project's connection",
    timeout: 40000,
  });

  // Every phase the dialog passes through, however briefly.
  await p.exec(`window.__phases = [];
    new MutationObserver((records) => {
      for (const r of records) window.__phases.push(r.oldValue);
    }).observe(document.body, { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ["data-phase"] });`);
  await ui.click('[data-screen="/"] select[aria-label="Cloud project"] option[value="proj_1"]');
  await ui.clickButton("Deploy", '//*[@data-testid="cloud-area"]');
  await ui.find('[data-testid="deployment-dialog"]');
  const final = await waitFor(
    async () => {
      const phase = await p.exec(`return document.querySelector('[data-testid="deployment-dialog"]')?.dataset.phase ?? null`);
      return (phase === "completed" || phase === "failed") && phase;
    },
    { what: "the deployment to end", timeout: 30000 },
  );
  const phases = [...(await p.exec("return window.__phases")), final].filter((phase, i, all) => phase !== all[i - 1]);
  assert.equal(final, "completed", `the dialog said: ${await ui.text('[data-testid="deployment-line"]')}`);
  assert.equal(await ui.text('[data-testid="deployment-heading"]'), "Deployment Live");
  assert.equal(await ui.text('[data-testid="deployment-service-url"]'), "dep_1.apps.example.test");
  assert.equal(
    await p.exec(`return document.querySelector('[data-testid="deployment-service-url"]').getAttribute("href")`),
    "https://dep_1.apps.example.test",
  );
  assert.deepEqual(phases, ["preparing", "uploading", "confirming", "deploying", "completed"]);

  // What the cloud was told.
  const requests = await cloud.requests();
  const presign = requests.find((r) => r.path === "/api/v1/lumbra/deployments/presign");
  assert.deepEqual(presign.body, { projectId: "proj_1", organizationId: "org_1", environmentVariables: { API_KEY: "abc123", REGION: "eu-west" } });
  assert.equal(presign.headers.authorization, `Bearer ${TOKEN}`);
  const put = requests.find((r) => r.method === "PUT");
  assert.equal(put.headers["content-type"], "application/zip");
  assert.equal(put.headers.origin, "app://localhost");
  const order = requests.filter((r) => !r.path.endsWith("/projects") && r.method !== "OPTIONS").map((r) => `${r.method} ${r.path}`);
  const complete = order.indexOf("POST /api/v1/lumbra/deployments/dep_1/upload-complete");
  assert.ok(order.indexOf("PUT /storage/deployments/dep_1.zip") < complete && complete >= 0, order.join("\n"));

  // The archive the storage received holds the project's files and nothing that must not travel.
  const zip = join(p.home, "received.zip");
  const stored = await fetch(`${cloud.origin}/storage/deployments/dep_1.zip`);
  assert.equal(stored.status, 200);
  writeFileSync(zip, Buffer.from(await stored.arrayBuffer()));
  const names = execFileSync("unzip", ["-Z1", zip], { encoding: "utf8" }).trim().split("\n").sort();
  assert.deepEqual(names, entriesOf(folder));
  assert.ok(names.includes(".env.example") && names.includes("src/lib/dist/kept.ts") && names.includes("assets/empty/"));
  assert.equal(execFileSync("unzip", ["-p", zip, "src/index.ts"], { encoding: "utf8" }), readFileSync(join(folder, "src/index.ts"), "utf8"));

  // The archive (the project's sources) is gone once it was sent.
  assert.deepEqual(readdirSync(temp).filter((name) => name.includes("zandor_deploy_")), []);

  // The confirmation page opened in the browser; the token and the signed address stay out of the log.
  await waitFor(() => existsSync(opened), { what: "the browser to be asked" });
  assert.ok(readFileSync(opened, "utf8").split("\n").includes(`${cloud.origin}/lumbra/deployments/dep_1`));
  const log = p.output();
  assert.ok(!log.includes(TOKEN), "the token is in the log");
  assert.ok(!log.includes("signature=sig-"), "the signed address is in the log");

  await ui.clickButton("Done", '//*[@data-testid="deployment-dialog"]');
  await waitFor(() => p.exec(`return document.querySelector('[data-testid="deployment-dialog"]') === null`), { what: "the dialog to close" });

  // A command server's tab has no folder to pack: the cloud area says so and offers no Deploy.
  await ui.addServerTab({ name: "helper", command: `node ${join(repo, "tests/fixtures/mcp/stdio-server.mjs")}` });
  await ui.click('[data-testid="nav-app"]');
  const told = await waitFor(() => ui.text('[data-testid="deploy-unavailable"]'), { what: "the cloud area of the command server's tab" });
  assert.equal(told, "Only project folders can be deployed");
  assert.deepEqual(
    await p.exec(`return [...document.querySelectorAll('[data-testid="cloud-area"] button')].map((b) => b.textContent.trim()).filter((t) => t !== "")`),
    [],
  );
  await shrinkToMinimum(p);
  await screenshot(p, "deploy-command-server-tab");
});
