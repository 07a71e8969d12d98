// The local npm registry (stand-ins/registry/serve.mjs on 127.0.0.1) with the
// Ferrowyn stand-ins published, and the environment that sends the program's
// npx to it. Every other package name is asked of the same registry, which has
// no uplink, so nothing is fetched from outside.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { repo } from "./program.mjs";

export function startLocalRegistry({ timeout = 90000 } = {}) {
  return new Promise((resolve, reject) => {
    // It ends when its stdin does, so a test that dies takes it along.
    const child = spawn("node", [join(repo, "stand-ins/registry/serve.mjs"), "--exit-on-stdin-end"], {
      stdio: ["pipe", "pipe", "pipe"],
    });
    let out = "";
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`the registry did not start in time: ${out}`));
    }, timeout);
    child.once("error", reject);
    child.stderr.on("data", (d) => (out += d));
    child.stdout.on("data", (d) => {
      out += d;
      const at = out.indexOf("REGISTRY_READY ");
      const end = at >= 0 ? out.indexOf("\n", at) : -1;
      if (end < 0) return;
      clearTimeout(timer);
      const ready = JSON.parse(out.slice(at + "REGISTRY_READY ".length, end));
      resolve({
        url: ready.registry,
        version: ready.version,
        stop: () => {
          child.stdin.end();
          child.kill();
        },
      });
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the registry ended (${code}) before it was ready: ${out}`));
    });
  });
}

/** Variables for a program whose projects come from the registry; dependencies are not installed. */
export function registryEnv(registry, home) {
  const npmrc = join(home, "registry.npmrc");
  mkdirSync(join(home, ".npm-cache"), { recursive: true });
  writeFileSync(npmrc, `registry=${registry.url}\n@ferrowyn:registry=${registry.url}\nyes=true\n`);
  return {
    npm_config_userconfig: npmrc,
    "npm_config_@ferrowyn:registry": registry.url,
    npm_config_registry: registry.url,
    npm_config_yes: "true",
    npm_config_cache: join(home, ".npm-cache"),
    npm_config_update_notifier: "false",
    npm_config_audit: "false",
    npm_config_fund: "false",
    FERROWYN_CLI_SKIP_INSTALL: "1",
  };
}
