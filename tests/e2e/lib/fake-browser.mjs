// A stand-in for the user's browser as the desktop's opener (xdg-open on
// PATH): it loads the address it is given, follows the server's redirects
// with their cookies (a login and a consent screen that answer at once do
// nothing more), and hands the first link of the program's own scheme to the
// program, started a second time as the desktop does. What it did is kept in
// a record, one line per address opened.
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function fakeBrowser() {
  const bin = mkdtempSync(join(tmpdir(), "quillory-oauth-bin-"));
  const record = join(bin, "opened.jsonl");
  writeFileSync(
    join(bin, "xdg-open"),
    `#!${process.execPath}
const { appendFileSync } = require("node:fs");
const { spawnSync } = require("node:child_process");
(async () => {
  const url = process.argv[2];
  const entry = { url, hops: [] };
  const cookies = new Map();
  let next = url;
  try {
    for (let hop = 0; hop < 12 && next && !next.startsWith("quillory:"); hop++) {
      const response = await fetch(next, {
        redirect: "manual",
        headers: cookies.size ? { cookie: [...cookies].map(([k, v]) => k + "=" + v).join("; ") } : {},
      });
      for (const line of response.headers.getSetCookie?.() ?? []) {
        const [pair] = line.split(";");
        const at = pair.indexOf("=");
        cookies.set(pair.slice(0, at).trim(), pair.slice(at + 1).trim());
      }
      const location = response.headers.get("location");
      entry.hops.push({ url: next, status: response.status });
      entry.status = response.status;
      next = location ? new URL(location, next).toString() : null;
      if (location && location.startsWith("quillory:")) next = location;
    }
  } catch (error) {
    entry.error = String(error);
  }
  entry.location = next;
  if (next && next.startsWith("quillory:")) {
    const second = spawnSync(process.env.QUILLORY_BIN, [next], { encoding: "utf8", timeout: 20000 });
    entry.code = second.status;
    entry.output = (second.stdout || "") + (second.stderr || "");
  }
  appendFileSync(${JSON.stringify(record)}, JSON.stringify(entry) + "\\n");
})();
`,
  );
  chmodSync(join(bin, "xdg-open"), 0o755);
  const opened = () =>
    existsSync(record)
      ? readFileSync(record, "utf8")
          .split("\n")
          .filter(Boolean)
          .map((line) => JSON.parse(line))
      : [];
  return { bin, opened };
}
