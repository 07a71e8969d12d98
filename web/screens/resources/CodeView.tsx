"use client";

import { useMemo } from "react";
import { useTheme } from "@/theme/theme";
import { highlightLines, TOKEN_COLOURS } from "./highlight";
import type { CodeLanguage } from "./kinds";

function usePageTheme(): "dark" | "light" {
  try {
    return useTheme().theme;
  } catch {
    // Outside the theme provider (tests) the page is dark.
    return "dark";
  }
}

/** Resource text with line numbers, coloured for the page's theme; long lines wrap. */
export function CodeView({ code, language }: { code: string; language: CodeLanguage }) {
  const theme = usePageTheme();
  const lines = useMemo(() => highlightLines(code, language), [code, language]);
  const colours = TOKEN_COLOURS[theme];
  return (
    <pre className="overflow-auto rounded border border-border bg-muted/30 py-2 font-mono text-xs leading-5" data-language={language} data-testid="resource-code">
      <code>
        {lines.map((line, i) => (
          <div key={i} className="flex">
            <span className="w-12 shrink-0 select-none pr-3 text-right text-muted-foreground" data-line-number>
              {i + 1}
            </span>
            {/* Long lines wrap under their own number rather than run past the pane's edge. */}
            <span className="min-w-0 flex-1 whitespace-pre-wrap pr-3 wrap-anywhere">
              {line.map((token, j) =>
                token.kind === null ? (
                  <span key={j}>{token.text}</span>
                ) : (
                  <span key={j} data-token={token.kind} style={{ color: colours[token.kind] }}>
                    {token.text}
                  </span>
                ),
              )}
            </span>
          </div>
        ))}
      </code>
    </pre>
  );
}
