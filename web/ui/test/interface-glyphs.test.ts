// @vitest-environment node
// Emoji glyphs render as empty boxes on a desktop without an emoji font, so the
// interface draws its icons as SVG. This scan keeps emoji out of the sources.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";

const WEB = fileURLToPath(new URL("../..", import.meta.url));
const SKIPPED_DIRS = new Set(["node_modules", "out", ".next", "e2e", "test", "scripts", "public"]);

// Pictographs, the emoji presentation selector and the keycap mark.
const EMOJI = /[\p{Extended_Pictographic}\uFE0F\u20E3]/u;
// Console lines keep the texts their readers grep for; they are never drawn.
const CONSOLE_LINE = /\bconsole\.(log|info|warn|error|debug)\(/;

function interfaceSources(dir: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (!SKIPPED_DIRS.has(entry.name)) found.push(...interfaceSources(path));
    } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) {
      found.push(path);
    }
  }
  return found;
}

function emojiLines(text: string): number[] {
  return text
    .split("\n")
    .flatMap((line, i) => (EMOJI.test(line) && !CONSOLE_LINE.test(line) ? [i + 1] : []));
}

describe("interface glyphs", () => {
  test("the detector flags emoji, text-style pictographs and selectors, not arrows or punctuation", () => {
    const flagged = ["🛠", "📦", "❤", "⚙", "⏸", "⚠️", "☀"];
    const kept = ["← Back to Tools", "req →", "—", "res • 2 args", "Connecting…", "⌘"];
    expect(flagged.filter((s) => emojiLines(s).length === 0)).toEqual([]);
    expect(kept.filter((s) => emojiLines(s).length > 0)).toEqual([]);
    expect(emojiLines('console.log("🔐 Token received from tool");')).toEqual([]);
  });

  test("no interface source holds an emoji glyph", () => {
    const sources = interfaceSources(WEB);
    expect(sources.map((file) => relative(WEB, file))).toContain("shell/Sidebar.tsx");
    const hits = sources.flatMap((file) => emojiLines(readFileSync(file, "utf8")).map((line) => `${relative(WEB, file)}:${line}`));
    expect(hits).toEqual([]);
  });
});
