"use client";

import { Check } from "lucide-react";
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import {
  parseInline,
  parseLine,
  splitFences,
  tokenizeCode,
  type CodeTokenKind,
  type Inline,
} from "./markdown";

const TOKEN_STYLES: Record<CodeTokenKind, CSSProperties> = {
  comment: { color: "#6b7280", fontStyle: "italic" },
  string: { color: "#22c55e" },
  number: { color: "#f97316" },
  keyword: { color: "#3b82f6", fontWeight: 500 },
};

function InlineText({ text }: { text: string }) {
  return (
    <>
      {parseInline(text).map((piece: Inline, i) => {
        switch (piece.kind) {
          case "code":
            return (
              <code key={i} className="rounded bg-muted px-1 py-0.5 font-mono text-[0.9em]">
                {piece.text}
              </code>
            );
          case "bold":
            return <strong key={i}>{piece.text}</strong>;
          case "italic":
            return <em key={i}>{piece.text}</em>;
          case "link":
            return (
              <a key={i} href={piece.href} target="_blank" rel="noopener noreferrer" className="text-primary underline">
                {piece.text}
              </a>
            );
          default:
            return <span key={i}>{piece.text}</span>;
        }
      })}
    </>
  );
}

function FencedBlock({ language, code }: { language: string; code: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 2000);
    } catch (error) {
      console.error("Failed to copy code:", error);
    }
  };

  return (
    <div className="my-2 overflow-hidden rounded-md border border-border" data-code-block={language}>
      <div className="flex items-center justify-between bg-muted px-3 py-1 text-xs text-muted-foreground">
        <span data-testid="code-language">{language}</span>
        <button type="button" onClick={copy} className="flex items-center gap-1 hover:text-foreground">
          {copied ? (
            <>
              <Check size={12} />
              Copied!
            </>
          ) : (
            "Copy"
          )}
        </button>
      </div>
      <pre className="overflow-x-auto p-3 text-sm">
        <code>
          {tokenizeCode(code, language).map((token, i) =>
            token.kind === null ? (
              <span key={i}>{token.text}</span>
            ) : (
              <span key={i} data-token={token.kind} style={TOKEN_STYLES[token.kind]}>
                {token.text}
              </span>
            ),
          )}
        </code>
      </pre>
    </div>
  );
}

function TextPart({ text }: { text: string }) {
  const nodes: ReactNode[] = text.split("\n").map((raw, i) => {
    const line = parseLine(raw);
    switch (line.kind) {
      case "heading": {
        const sizes = { 1: "text-xl", 2: "text-lg", 3: "text-base" } as const;
        const Tag = `h${line.level}` as "h1" | "h2" | "h3";
        return (
          <Tag key={i} className={`${sizes[line.level]} my-1 font-semibold`}>
            {line.text}
          </Tag>
        );
      }
      case "quote":
        return (
          <blockquote key={i} className="my-1 border-l-2 border-border pl-3 text-muted-foreground">
            {line.text}
          </blockquote>
        );
      case "rule":
        return <hr key={i} className="my-2 border-border" />;
      case "bullet":
        return (
          <div key={i} className="flex gap-2" data-line="bullet" style={{ marginLeft: line.indent }}>
            <span>•</span>
            <span>
              <InlineText text={line.text} />
            </span>
          </div>
        );
      case "numbered":
        return (
          <div key={i} className="flex gap-2" data-line="numbered" style={{ marginLeft: line.indent }}>
            <span>{line.number}.</span>
            <span>
              <InlineText text={line.text} />
            </span>
          </div>
        );
      case "gap":
        return <div key={i} className="h-2" data-line="gap" />;
      default:
        return (
          <p key={i} className="my-0.5">
            <InlineText text={line.text} />
          </p>
        );
    }
  });
  return <>{nodes}</>;
}

/** Renders light Markdown with coloured fenced code; anything but a non-empty text renders nothing. */
export function CodeBlock({ content }: { content: unknown }) {
  if (typeof content !== "string" || content === "") return null;
  return (
    <div className="code-block-content text-sm leading-relaxed">
      {splitFences(content).map((part, i) =>
        part.kind === "code" ? (
          <FencedBlock key={i} language={part.language} code={part.code} />
        ) : (
          <TextPart key={i} text={part.text} />
        ),
      )}
    </div>
  );
}
