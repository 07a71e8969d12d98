// The local npm registry with the Ferrowyn stand-ins published
// (stand-ins/registry/serve.mjs), and the variables that send the program's
// npx look-ups of @ferrowyn packages to it. It ends with the test process:
// it watches the stdin pipe we hold.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { repo } from "./program.mjs";

export function startRegistry({ timeout = 90000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn("node", [join(repo, "stand-ins/registry/serve.mjs"), "--exit-on-stdin-end"], {
      stdio: ["pipe", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    const timer = setTimeout(() => reject(new Error(`the registry did not start in time: ${out}${err}`)), timeout);
    child.stderr.on("data", (d) => (err += d));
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
      reject(new Error(`the registry ended (${code}) before it was ready (run scripts/setup for stand-ins/registry): ${out}${err}`));
    });
  });
}

/**
 * The user's npm settings in a sealed HOME: @ferrowyn from the registry, npx
 * allowed to install, a cache of its own. A file, not variables: the name
 * "npm_config_@ferrowyn:registry" does not survive the shell that starts the
 * program under WebDriver.
 */
export function writeRegistryNpmrc(home, registry) {
  const lines = [
    `@ferrowyn:registry=${registry.url}`,
    "yes=true",
    `cache=${join(home, ".npm-cache")}`,
    "update-notifier=false",
    "fund=false",
    "audit=false",
  ];
  writeFileSync(join(home, ".npmrc"), lines.join("\n") + "\n");
}
