// The page and the native side agree on what may be called: every command the
// page names is a row of the dispatcher's signature list, and every shell
// operation it names is granted to window "main".
import { describe, expect, test } from "vitest";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

const web = join(__dirname, "../..");
const repo = join(web, "..");

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    if (["node_modules", "out", ".next", "test", "e2e", "test-support"].includes(name)) continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(name) && !name.endsWith(".d.ts")) out.push(path);
  }
  return out;
}

/** Names the page passes to invoke(), the typed wrappers' invokeOr(), and the shell relay's request(). */
function calledNames(): Map<string, string> {
  const found = new Map<string, string>();
  const patterns = [
    /\binvoke(?:<[^()]*?>)?\(\s*"([^"]+)"/g,
    /\binvokeOr(?:Rethrow)?(?:<[^()]*?>)?\(\s*"[^"]*",\s*"([^"]+)"/g,
    /\brequest(?:<[^()]*?>)?\(\s*"([a-z-]+:[a-z_]+)"/g,
  ];
  for (const file of sources(web)) {
    const text = readFileSync(file, "utf8");
    for (const pattern of patterns) for (const match of text.matchAll(pattern)) found.set(match[1], file.slice(web.length));
  }
  return found;
}

const nativeCommands = new Set(
  [...readFileSync(join(repo, "src/lib/command_signatures.h"), "utf8").matchAll(/^\s*\{"([a-z_]+)",/gm)].map((m) => m[1]),
);
const grants = new Set<string>(JSON.parse(readFileSync(join(repo, "config/grants.json"), "utf8")).grants);

describe("the page's calls and the native side's commands", () => {
  const called = calledNames();

  test("the lists are read (a changed layout would make the checks below empty)", () => {
    expect(nativeCommands.size).toBeGreaterThan(50);
    expect(called.has("browse_directory")).toBe(true);
    expect(called.has("choose_skill_folder")).toBe(true);
    expect(called.has("event:listen")).toBe(true);
  });

  test("every command the page calls is a native command, and every shell operation is granted", () => {
    const unknown = [...called].filter(([name]) => (name.includes(":") ? !grants.has(name) : !nativeCommands.has(name)));
    expect(unknown).toEqual([]);
  });
});
