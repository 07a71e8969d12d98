// Colouring of resource text for the code view: tokens per line, so the view
// can number the lines. The grammars are ours (plain objects), small on purpose.
import Prism from "prismjs";
import { flattenTokens } from "@/ui/prism-tokens";
import type { CodeLanguage } from "./kinds";

export type TokenKind = "property" | "string" | "number" | "keyword" | "comment" | "punctuation";
export interface Token {
  kind: TokenKind | null;
  text: string;
}

const GRAMMARS: Record<Exclude<CodeLanguage, "text">, Prism.Grammar> = {
  json: {
    property: /"(?:\\.|[^\\"\r\n])*"(?=\s*:)/,
    string: /"(?:\\.|[^\\"\r\n])*"/,
    number: /-?\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b/,
    keyword: /\b(?:true|false|null)\b/,
    punctuation: /[{}[\],:]/,
  },
  yaml: {
    string: /"(?:\\.|[^\\"\r\n])*"|'(?:''|[^'\r\n])*'/,
    // "#" starts a comment only at a line's start or after white space.
    comment: { pattern: /(^|\s)#.*/, lookbehind: true },
    property: { pattern: /(^[ \t]*(?:-[ \t]+)?)[^\s:#'"-][^:\r\n]*?(?=[ \t]*:(?:\s|$))/m, lookbehind: true },
    keyword: /\b(?:true|false|null)\b|~/,
    number: /(^|[\s:[,-])-?\d+(?:\.\d+)?\b/,
    punctuation: /^[ \t]*-(?=\s)|[:[\]{},|>]/m,
  },
};

/** The text's lines, each as coloured runs; joining a line's runs gives the line back. */
export function highlightLines(code: string, language: CodeLanguage): Token[][] {
  const tokens: Token[] =
    language === "text"
      ? [{ kind: null, text: code }]
      : flattenTokens<TokenKind>(Prism.tokenize(code, GRAMMARS[language]));
  const lines: Token[][] = [[]];
  for (const token of tokens) {
    const pieces = token.text.split("\n");
    pieces.forEach((piece, i) => {
      if (i > 0) lines.push([]);
      if (piece !== "") lines[lines.length - 1].push({ kind: token.kind, text: piece });
    });
  }
  return lines;
}

export const TOKEN_COLOURS: Record<"dark" | "light", Record<TokenKind, string>> = {
  dark: {
    property: "#7dd3fc",
    string: "#86efac",
    number: "#fdba74",
    keyword: "#c4b5fd",
    comment: "#71717a",
    punctuation: "#a1a1aa",
  },
  light: {
    property: "#0369a1",
    string: "#15803d",
    number: "#c2410c",
    keyword: "#6d28d9",
    comment: "#71717a",
    punctuation: "#52525b",
  },
};
