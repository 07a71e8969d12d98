"use client";

import { useEffect, useId, useState } from "react";
import { ScrollRegion } from "@/ui/ScrollRegion";
import { displayName, errorOf, messagesOf, messageText, type PromptItem } from "./prompts";

export const MESSAGE_STEP_MS = 150;

/** How many of a result's messages are shown: one more every step, from the first at once. */
function useRevealed(result: unknown, total: number): number {
  const first = total > 0 ? 1 : 0;
  const [revealed, setRevealed] = useState(first);
  // A new result starts over in the same render, so no commit shows it with the last one's count.
  const [shownFor, setShownFor] = useState({ result, total });
  if (shownFor.result !== result || shownFor.total !== total) {
    setShownFor({ result, total });
    setRevealed(first);
  }
  useEffect(() => {
    if (total <= 1) return;
    let shown = 1;
    const timer = setInterval(() => {
      shown += 1;
      setRevealed(shown);
      if (shown >= total) clearInterval(timer);
    }, MESSAGE_STEP_MS);
    return () => clearInterval(timer);
  }, [result, total]);
  return revealed;
}

export interface PromptDetailProps {
  prompt: PromptItem | null;
  result: unknown;
  running: boolean;
  copied: boolean;
  onCopy: () => void;
}

export function PromptDetail({ prompt, result, running, copied, onCopy }: PromptDetailProps) {
  const headingId = useId();
  const messages = messagesOf(result);
  const revealed = useRevealed(result, messages.length);

  if (!prompt) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-center" data-testid="prompt-detail">
        <h2 className="text-lg font-semibold">No Prompt Selected</h2>
        <p className="text-sm text-muted-foreground">Select a prompt template from the library to configure context and view instruction sets.</p>
      </div>
    );
  }

  const error = errorOf(result);
  let body;
  if (running) {
    body = (
      <div className="flex flex-col items-center justify-center gap-2 p-8 text-center">
        <span className="h-6 w-6 animate-spin rounded-full border-2 border-primary border-t-transparent" />
        <h3 className="font-semibold">Processing Prompt</h3>
        <p className="text-sm text-muted-foreground">Awaiting server expansion and context synthesis...</p>
      </div>
    );
  } else if (result !== null && result !== undefined) {
    body = (
      <div className="space-y-4" data-testid="prompt-result">
        <div className="flex items-center gap-3">
          <h3 className="font-semibold">Execution Results</h3>
          <button type="button" className="btn btn-ghost btn-sm ml-auto border border-border" onClick={onCopy}>
            {copied ? "Copied!" : "Copy"}
          </button>
        </div>
        {messages.slice(0, revealed).map((message, i) => {
          const user = message.role === "user";
          return (
            <div key={i} className={`flex flex-col gap-1 ${user ? "items-end" : "items-start"}`} data-testid="prompt-message">
              <span className="text-xs font-semibold uppercase text-muted-foreground">{message.role}</span>
              <div className="max-w-full whitespace-pre-wrap rounded border border-border p-3 text-sm">{messageText(message)}</div>
            </div>
          );
        })}
        {error !== null ? (
          <div className="rounded border border-error/40 p-3" data-testid="prompt-error">
            <h4 className="font-semibold text-error">Execution Error</h4>
            <p className="mt-1 whitespace-pre-wrap text-sm">{error}</p>
          </div>
        ) : null}
      </div>
    );
  } else {
    body = (
      <div className="flex flex-col items-center justify-center gap-2 p-8 text-center">
        <h3 className="font-semibold">System Ready</h3>
        <p className="text-sm text-muted-foreground">
          {"Configure prompt arguments in the sidebar and click "}
          <strong>RUN PROMPT</strong>
          {" to initiate context synthesis and view the resulting prompt sequence."}
        </p>
      </div>
    );
  }

  return (
    <div className="flex min-w-0 flex-1 flex-col" data-testid="prompt-detail">
      <header className="border-b border-border p-4">
        <h2 className="font-semibold" id={headingId} data-testid="detail-name">
          {displayName(prompt)}
        </h2>
        <p className="text-sm text-muted-foreground">{prompt.description || "Prompt template for LLM interactions"}</p>
      </header>
      <ScrollRegion labelledBy={headingId}>{body}</ScrollRegion>
    </div>
  );
}
