// The local npm registry (stand-ins/registry/serve.mjs on 127.0.0.1) with the
// Ferrowyn stand-ins published, and the sealed HOME settings that send the
// program's npx to it. Every other package name is asked of the same registry,
// which has no uplink, so nothing is fetched from outside.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { repo } from "./program.mjs";

export function startRegistry({ timeout = 90000 } = {}) {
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
      const match = /REGISTRY_READY (.*)\n/.exec(out);
      if (!match) return;
      clearTimeout(timer);
      const ready = JSON.parse(match[1]);
      resolve({ url: ready.registry, version: ready.version, stop: () => child.stdin.end() });
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the registry ended (${code}) before it was ready (run scripts/setup for stand-ins/registry): ${out}`));
    });
  });
}

/**
 * Makes `home` a user whose npm asks only the registry: a .npmrc there (a
 * file, not variables: the name "npm_config_@ferrowyn:registry" does not
 * survive the shell that starts the program under WebDriver), npx allowed to
 * install, a cache of its own. Returns the variables for the program: they
 * point npm at that file and the registry even when the test runner's own
 * npm settings are in the environment, and skip the tool's "npm install"
 * (the tests link the framework stand-ins in its place).
 */
export function registryHome(home, registry) {
  const npmrc = join(home, ".npmrc");
  const cache = join(home, ".npm-cache");
  mkdirSync(cache, { recursive: true });
  const lines = [
    `registry=${registry.url}`,
    `@ferrowyn:registry=${registry.url}`,
    "yes=true",
    `cache=${cache}`,
    "update-notifier=false",
    "fund=false",
    "audit=false",
  ];
  writeFileSync(npmrc, lines.join("\n") + "\n");
  return {
    npm_config_userconfig: npmrc,
    npm_config_registry: registry.url,
    npm_config_cache: cache,
    npm_config_yes: "true",
    FERROWYN_CLI_SKIP_INSTALL: "1",
  };
}
