#!/usr/bin/env node
// A local npm registry on 127.0.0.1 serving the Ferrowyn stand-ins.
//
//   node serve.mjs [--port N] [--dir DIR] [--version V] [--exit-on-stdin-end]
//
// Starts verdaccio with its storage and configuration in DIR (a new
// temporary folder by default), creates a publishing user, publishes every
// stand-in (../ferrowyn-*) with version V (by default a new 1.0.x each
// start, so npx never reuses an older copy it cached), then prints
//   REGISTRY_READY {"registry": URL, "version": V, "dir": DIR, "userconfig": FILE}
// on stdout and serves until SIGTERM/SIGINT, or until its stdin ends with
// --exit-on-stdin-end (so a parent that dies takes the registry with it).
// The registry has no uplink: it never reaches the network, and only the
// @ferrowyn scope should be pointed at it.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { runServer } = require("verdaccio");

const here = path.dirname(fileURLToPath(import.meta.url));
const standIns = path.dirname(here);

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(option("--port", "0"));
const ownDir = !option("--dir", "");
const dir = path.resolve(option("--dir", "") || fs.mkdtempSync(path.join(os.tmpdir(), "ferrowyn-registry-")));
const version = option("--version", `1.0.${Math.floor(Date.now() / 1000)}`);
fs.mkdirSync(dir, { recursive: true });

const configFile = path.join(dir, "config.yaml");
fs.writeFileSync(
  configFile,
  [
    `storage: ${JSON.stringify(path.join(dir, "storage"))}`,
    "auth:",
    "  htpasswd:",
    `    file: ${JSON.stringify(path.join(dir, "htpasswd"))}`,
    "    max_users: 100",
    "uplinks: {}",
    "packages:",
    "  '@ferrowyn/*':",
    "    access: $all",
    "    publish: $authenticated",
    "  '**':",
    "    access: $all",
    "    publish: $authenticated",
    "web:",
    "  enable: false",
    "log: { type: stdout, format: pretty, level: error }",
    "",
  ].join("\n"),
);

const server = await runServer(configFile);
await new Promise((resolve, reject) => {
  server.once("error", reject);
  server.listen(port, "127.0.0.1", resolve);
});
const url = `http://127.0.0.1:${server.address().port}/`;

function stop() {
  server.close();
  if (ownDir) fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
}
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
if (process.argv.includes("--exit-on-stdin-end")) {
  process.stdin.on("data", () => {});
  process.stdin.on("end", stop);
  process.stdin.on("error", stop);
}

async function createUser() {
  const name = "quillory";
  const res = await fetch(`${url}-/user/org.couchdb.user:${name}`, {
    method: "PUT",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name, password: `local-${process.pid}-${Date.now()}`, type: "user", roles: [] }),
  });
  const body = await res.json();
  if (!res.ok || !body.token) throw new Error(`user creation failed: ${res.status} ${JSON.stringify(body)}`);
  return body.token;
}

function run(program, args, cwd, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd, env, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    child.on("error", reject);
    child.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`${program} ${args.join(" ")}: ${code}\n${err}`))));
  });
}

// A copy of the stand-in without its installed packages, at our version.
function stage(name) {
  const src = path.join(standIns, name);
  const dest = path.join(dir, "stage", name);
  fs.cpSync(src, dest, { recursive: true, filter: (p) => !p.split(path.sep).includes("node_modules") });
  const pkgFile = path.join(dest, "package.json");
  const pkg = JSON.parse(fs.readFileSync(pkgFile, "utf8"));
  pkg.version = version;
  fs.writeFileSync(pkgFile, JSON.stringify(pkg, null, 2) + "\n");
  return dest;
}

const token = await createUser();
const host = url.replace(/^http:/, "");
const userconfig = path.join(dir, "publish.npmrc");
fs.writeFileSync(userconfig, `${host}:_authToken=${token}\n@ferrowyn:registry=${url}\n`);
const env = { ...process.env, npm_config_userconfig: userconfig, npm_config_registry: url };
const packages = fs.readdirSync(standIns).filter((d) => d.startsWith("ferrowyn-") && fs.existsSync(path.join(standIns, d, "package.json")));
await Promise.all(
  packages.map((p) => run("npm", ["publish", "--ignore-scripts", "--access", "public", "--registry", url], stage(p), env)),
);

process.stdout.write(`REGISTRY_READY ${JSON.stringify({ registry: url, version, dir, userconfig })}\n`);
