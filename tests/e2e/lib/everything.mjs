// The published reference MCP server ("everything") as the whole-program tests
// run it: over stdio by its command line, over streamable HTTP on a port, and
// its processes found under the program that started them.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { repo, waitFor } from "./program.mjs";

export const everything = join(repo, "tests/fixtures/node_modules/.bin/mcp-server-everything");

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return 0;
  }
}

/** Processes under `ancestor` whose command line holds every one of `parts`; never another test's. */
export function descendantsWith(ancestor, ...parts) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = readFileSync(`/proc/${name}/cmdline`, "utf8");
      if (!parts.every((part) => cmdline.includes(part))) continue;
    } catch {
      continue; // gone meanwhile
    }
    for (let pid = Number(name); pid > 1; pid = parentOf(pid)) {
      if (pid === ancestor) {
        found.push(Number(name));
        break;
      }
    }
  }
  return found;
}

/** The reference server over streamable HTTP on `port`; answers {stop()} once it listens. */
export async function startHttpEverything(port) {
  const child = spawn(everything, ["streamableHttp"], { env: { ...process.env, PORT: String(port) }, stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  child.stderr.on("data", (chunk) => (said += chunk));
  await waitFor(() => said.includes(`listening on port ${port}`) || child.exitCode !== null, { what: "the HTTP server", timeout: 30000 });
  assert.equal(child.exitCode, null, said);
  return {
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once("exit", resolve);
        child.kill("SIGKILL");
      }),
  };
}
