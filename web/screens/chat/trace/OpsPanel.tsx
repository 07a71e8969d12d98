"use client";

// The "Operations" panel beside the chat, and its full-screen view.
import { useState } from "react";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { formatDuration, formatTokens } from "./format";
import { FULL_FIT, OpsGraph, PANEL_FIT } from "./OpsGraph";
import { useOpsTraceStore } from "./store";

export function OpsPanel() {
  const session = useOpsTraceStore((s) => s.currentSession);
  useOpsTraceStore((s) => s.selectedTurnId);
  const summary = useOpsTraceStore.getState().getSummary();
  const [expanded, setExpanded] = useState(false);

  const fullView = useModal<HTMLDivElement>(() => setExpanded(false));

  if (!session || session.nodes.length === 0) {
    return (
      <div className="flex h-full flex-col items-center justify-center text-center text-sm" data-testid="ops-panel">
        <div className="font-medium">No operations yet</div>
        <div className="text-muted-foreground">Start a conversation to see the workflow</div>
      </div>
    );
  }
  return (
    <div className="flex h-full flex-col" data-testid="ops-panel">
      <div className="flex-1">{!expanded && <OpsGraph fit={PANEL_FIT} onExpand={() => setExpanded(true)} />}</div>
      <div className="border-t px-2 py-1 text-xs text-muted-foreground" data-testid="ops-summary">
        {`${formatTokens(summary.totalTokens)} tokens`} · {formatDuration(summary.totalDuration)}
        {summary.errors > 0 && <span className="text-red-500">{` ${summary.errors} err`}</span>}
      </div>
      {expanded && inModalLayer(
        <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(() => setExpanded(false))}>
          <div ref={fullView} role="dialog" aria-modal="true" aria-label="Operations" className="flex h-[90vh] w-[90vw] flex-col rounded-lg bg-background">
            <div className="border-b p-3">
              <h2 className="text-lg font-semibold">Operations</h2>
              <p className="text-xs text-muted-foreground">{`${session.nodes.length} steps across ${session.turns.length} turns`}</p>
            </div>
            <div className="flex-1">
              <OpsGraph fit={FULL_FIT} />
            </div>
            <div className="flex gap-4 border-t p-2 text-xs">
              <span>
                Tokens {formatTokens(summary.totalTokens)} {`(${formatTokens(summary.inputTokens)} in / ${formatTokens(summary.outputTokens)} out)`}
              </span>
              <span>LLM {summary.llmCalls}</span>
              <span>Tools {summary.toolCalls}</span>
              <span>Widgets {summary.widgetRenders}</span>
              {summary.errors > 0 && <span>Errors {summary.errors}</span>}
              <span>Duration {formatDuration(summary.totalDuration)}</span>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
