import type Prism from "prismjs";

/** Prism's nested token stream as flat runs of text, each with the kind of its innermost token. */
export function flattenTokens<K extends string>(
  stream: Prism.TokenStream,
  kindOf: (type: string) => K = (type) => type as K,
): { kind: K | null; text: string }[] {
  const out: { kind: K | null; text: string }[] = [];
  const walk = (s: Prism.TokenStream, kind: K | null): void => {
    if (typeof s === "string") {
      if (s !== "") out.push({ kind, text: s });
      return;
    }
    if (Array.isArray(s)) {
      for (const item of s) walk(item, kind);
      return;
    }
    walk(s.content, kindOf(s.type));
  };
  walk(stream, null);
  return out;
}
