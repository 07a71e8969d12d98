"use client";

// The tool panel: slides in from the right over a dimmed backdrop, runs one
// tool with the argument form and shows the JSON result and the tool's widget.
import { useEffect, useMemo, useState } from "react";
import { X } from "lucide-react";
import { useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import type { McpTool } from "@/stores/lumbra/lumbra-store";
import { ToolForm } from "@/screens/tools/ToolForm";
import { dedent } from "@/ui/cut-text";
import { LongText } from "@/ui/LongText";
import { getToolWidgetUri, WidgetErrorBoundary, WidgetRenderer } from "@/widgets";
import { prepareArguments } from "@/screens/tools/form";
import { useShownWhenSet } from "@/screens/tools/shown-when-set";
import { isErrorResult, PANEL_EMPTY_SCHEMA_TEXT, panelFields, panelWidgetData } from "./panel";

export interface PanelRun {
  result: unknown;
  failed: boolean;
}

export interface ToolPanelProps {
  tool: McpTool;
  args: Record<string, unknown>;
  onEdit: (name: string, value: unknown) => void;
  /** Called with the arguments as sent. */
  onExecute: (sent: Record<string, unknown>) => void;
  executing: boolean;
  run: PanelRun | null;
  onClose: () => void;
}

export function ToolPanel({ tool, args, onEdit, onExecute, executing, run, onClose }: ToolPanelProps) {
  const fields = useMemo(() => panelFields(tool.inputSchema), [tool]);
  const widgetUri = getToolWidgetUri(tool);
  const failed = run ? isErrorResult(run.result, run.failed) : false;
  const port = typeof tool.widgetsPort === "number" ? tool.widgetsPort : undefined;
  const projectPath = typeof tool.projectPath === "string" ? tool.projectPath : undefined;
  const resultRef = useShownWhenSet<HTMLDivElement>(run);
  // Mounted off-screen, then moved in, so the panel slides.
  const [slidIn, setSlidIn] = useState(false);
  const panel = useModal<HTMLElement>(onClose);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setSlidIn(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  return inModalLayer(
    <div className="fixed inset-0 z-40" data-testid="tool-panel">
      <div className="absolute inset-0 bg-black/50" role="presentation" onClick={onClose} data-testid="tool-panel-backdrop" />
      <aside
        ref={panel}
        className="absolute right-0 top-0 flex h-full w-full max-w-lg flex-col border-l border-border bg-background shadow-xl transition-transform duration-200 ease-out"
        style={{ transform: slidIn ? "translateX(0)" : "translateX(100%)" }}
        role="dialog"
        aria-label={tool.name}
      >
        <header className="flex items-start gap-3 border-b border-border p-4">
          <div className="min-w-0 flex-1">
            <h2 className="truncate font-mono text-lg font-semibold" data-testid="panel-tool-name">
              {tool.name}
            </h2>
            <p className="text-xs text-muted-foreground">Tool Executor</p>
          </div>
          <button type="button" className="btn btn-ghost btn-sm" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="flex-1 space-y-4 overflow-auto p-4">
          {tool.description ? (
            <LongText className="whitespace-pre-wrap text-sm text-muted-foreground wrap-anywhere" text={dedent(tool.description)} />
          ) : null}
          <ToolForm fields={fields} args={args} onEdit={onEdit} onSubmit={() => onExecute(prepareArguments(fields, args).args)} emptyText={PANEL_EMPTY_SCHEMA_TEXT}>
            <button type="submit" className="btn btn-primary w-full" disabled={executing}>
              {executing ? "Executing..." : "Execute Tool"}
            </button>
          </ToolForm>
          {run ? (
            <div ref={resultRef} className="scroll-mt-4 rounded border border-border" data-testid="panel-result">
              <div className={`border-b border-border p-2 text-sm ${failed ? "text-error" : "text-success"}`}>
                Status: {failed ? "Error" : "Success"}
              </div>
              <pre className="max-h-96 overflow-auto whitespace-pre-wrap p-3 text-xs wrap-anywhere" data-testid="panel-result-json">
                {JSON.stringify(run.result, null, 2)}
              </pre>
            </div>
          ) : null}
          {run && widgetUri ? (
            <div data-testid="panel-widget">
              <WidgetErrorBoundary>
                <WidgetRenderer uri={widgetUri} data={panelWidgetData(run.result)} widgetsPort={port} projectPath={projectPath} />
              </WidgetErrorBoundary>
            </div>
          ) : null}
        </div>
      </aside>
    </div>
  );
}
