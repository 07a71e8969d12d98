// The published reference MCP server ("everything") as the whole-program tests
// run it: over stdio by its command line, over streamable HTTP on a port, and
// its processes found under the program that started them.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { freePort, repo, waitFor } from "./program.mjs";

export { descendantsWith } from "./processes.mjs";

export const everything = join(repo, "tests/fixtures/node_modules/.bin/mcp-server-everything");

/**
 * The reference server over streamable HTTP; answers {port, stop()} once it
 * listens. Without a `port` it takes a free one, and takes another when that
 * one was grabbed between the check and the server's own listen (other
 * programs on the machine pick ports too).
 */
export async function startHttpEverything(port) {
  for (let tries = 0; ; tries++) {
    const chosen = port ?? (await freePort());
    const child = spawn(everything, ["streamableHttp"], { env: { ...process.env, PORT: String(chosen) }, stdio: ["ignore", "ignore", "pipe"] });
    let said = "";
    child.stderr.on("data", (chunk) => (said += chunk));
    await waitFor(() => said.includes(`listening on port ${chosen}`) || child.exitCode !== null, { what: "the HTTP server", timeout: 30000 });
    if (child.exitCode !== null && port === undefined && tries < 5 && said.includes("already in use")) continue;
    assert.equal(child.exitCode, null, said);
    return served(child, chosen);
  }
}

function served(child, port) {
  return {
    port,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once("exit", resolve);
        child.kill("SIGKILL");
      }),
  };
}
