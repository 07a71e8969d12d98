// The light Markdown of tool results, task results, skills and chat messages,
// parsed into plain records; CodeBlock draws them as React elements.
import Prism from "prismjs";
import { flattenTokens } from "./prism-tokens";

export type Part = { kind: "text"; text: string } | { kind: "code"; language: string; code: string };

/** Splits at fenced blocks: a block runs from one fence to the next. */
export function splitFences(content: string): Part[] {
  const parts: Part[] = [];
  const fence = /```([\s\S]*?)```/g;
  let last = 0;
  for (let m = fence.exec(content); m !== null; m = fence.exec(content)) {
    if (m.index > last) parts.push({ kind: "text", text: content.slice(last, m.index) });
    const inner = m[1];
    const word = /^[A-Za-z0-9_]+/.exec(inner);
    let rest = word ? inner.slice(word[0].length) : inner;
    rest = rest.replace(/^\r?\n/, "");
    parts.push({ kind: "code", language: word ? word[0] : "text", code: rest.trim() });
    last = m.index + m[0].length;
  }
  if (last < content.length) parts.push({ kind: "text", text: content.slice(last) });
  return parts;
}

const JS_KEYWORDS =
  "function const let var return if else for while class import export from async await new this try catch throw true false null undefined".split(" ");
const KEYWORDS: Record<string, string[]> = {
  javascript: JS_KEYWORDS,
  typescript: [...JS_KEYWORDS, "interface", "type", "enum"],
  python:
    "def class return if else elif for while import from try except with as pass break continue lambda yield True False None".split(" "),
  json: [],
};

export function keywordsOf(language: string): string[] {
  return KEYWORDS[language.toLowerCase()] ?? JS_KEYWORDS;
}

export type CodeTokenKind = "comment" | "string" | "number" | "keyword";
export type CodeToken = { kind: CodeTokenKind | null; text: string };

const grammars = new Map<string, Prism.Grammar>();

// The rules in the order they claim characters: each sees only what earlier
// rules left, so a "//" inside quotes is a comment, as is "#" anywhere.
function grammarOf(language: string): Prism.Grammar {
  const words = keywordsOf(language);
  const key = words.join(" ");
  let grammar = grammars.get(key);
  if (!grammar) {
    grammar = {
      comment: /\/\/.*|\/\*[\s\S]*?\*\//,
      hash: { pattern: /#.*/, alias: "comment" },
      string: /"(?:\\[\s\S]|[^"\\\n])*"|'(?:\\[\s\S]|[^'\\\n])*'|`(?:\\[\s\S]|[^`\\])*`/,
      number: /\b\d+(?:\.\d+)?\b/,
      ...(words.length > 0 ? { keyword: new RegExp(`\\b(?:${words.join("|")})\\b`) } : {}),
    };
    grammars.set(key, grammar);
  }
  return grammar;
}

/** The code's characters, each run with the rule that claimed it (null: default colour). */
export function tokenizeCode(code: string, language: string): CodeToken[] {
  return flattenTokens<CodeTokenKind>(Prism.tokenize(code, grammarOf(language)), (type) =>
    type === "hash" ? "comment" : (type as CodeTokenKind),
  );
}

export type Line =
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "quote"; text: string }
  | { kind: "rule" }
  | { kind: "bullet"; indent: number; text: string }
  | { kind: "numbered"; indent: number; number: string; text: string }
  | { kind: "gap" }
  | { kind: "paragraph"; text: string };

export function parseLine(line: string): Line {
  if (line.startsWith("### ")) return { kind: "heading", level: 3, text: line.slice(4) };
  if (line.startsWith("## ")) return { kind: "heading", level: 2, text: line.slice(3) };
  if (line.startsWith("# ")) return { kind: "heading", level: 1, text: line.slice(2) };
  if (line.startsWith("> ")) return { kind: "quote", text: line.slice(2) };
  const trimmed = line.trim();
  if (trimmed === "---" || trimmed === "***") return { kind: "rule" };
  const bullet = /^([ \t]*)[*-][ \t]+(.*)$/.exec(line);
  if (bullet) return { kind: "bullet", indent: bullet[1].length * 8, text: bullet[2] };
  const numbered = /^([ \t]*)(\d+)\.[ \t]+(.*)$/.exec(line);
  if (numbered) return { kind: "numbered", indent: numbered[1].length * 8, number: numbered[2], text: numbered[3] };
  if (trimmed === "") return { kind: "gap" };
  return { kind: "paragraph", text: line };
}

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "bold"; text: string }
  | { kind: "italic"; text: string }
  | { kind: "link"; text: string; href: string };

const INLINE_RULES: Array<[RegExp, (m: RegExpExecArray) => Inline]> = [
  [/`([^`]+)`/y, (m) => ({ kind: "code", text: m[1] })],
  [/\*\*([\s\S]+?)\*\*/y, (m) => ({ kind: "bold", text: m[1] })],
  [/__([\s\S]+?)__/y, (m) => ({ kind: "bold", text: m[1] })],
  [/\*([^*]+)\*/y, (m) => ({ kind: "italic", text: m[1] })],
  [/_([^_]+)_/y, (m) => ({ kind: "italic", text: m[1] })],
  [/\[([^\]]*)\]\(([^)]*)\)/y, (m) => (isWebUrl(m[2]) ? { kind: "link", text: m[1], href: m[2] } : { kind: "text", text: m[1] })],
];

/** Only http and https targets become links. */
export function isWebUrl(target: string): boolean {
  try {
    const url = new URL(target);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  const pushText = (t: string) => {
    const prev = out[out.length - 1];
    if (prev && prev.kind === "text") prev.text += t;
    else out.push({ kind: "text", text: t });
  };
  let i = 0;
  while (i < text.length) {
    let matched = false;
    for (const [pattern, make] of INLINE_RULES) {
      pattern.lastIndex = i;
      const m = pattern.exec(text);
      if (m) {
        const piece = make(m);
        if (piece.kind === "text") pushText(piece.text);
        else out.push(piece);
        i += m[0].length;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    const next = text.slice(i).search(/[`*_[]/);
    if (next === 0) {
      pushText(text[i]);
      i += 1;
    } else {
      const end = next === -1 ? text.length : i + next;
      pushText(text.slice(i, end));
      i = end;
    }
  }
  return out;
}
