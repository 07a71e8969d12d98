"use client";

import { Maximize2 } from "lucide-react";
import { useId } from "react";
import { ScrollRegion } from "@/ui/ScrollRegion";
import { WidgetErrorBoundary, WidgetRenderer } from "@/widgets";
import { CodeView } from "./CodeView";
import { languageOf, type ResourceItem, type WidgetExample } from "./kinds";

export interface ResourceDetailProps {
  item: ResourceItem | null;
  /** The URI the content was read from (a template's filled one), when a read began. */
  readUri: string | null;
  content: string;
  contentLoading: boolean;
  example: WidgetExample | undefined;
  exampleIndex: number;
  copied: boolean;
  onCopy: () => void;
  onChooseExample: (index: number) => void;
  /** Opens the chosen example's preview in the enlarge panel. */
  onEnlarge: () => void;
}

export function ResourceDetail({
  item,
  readUri,
  content,
  contentLoading,
  example,
  exampleIndex,
  copied,
  onCopy,
  onChooseExample,
  onEnlarge,
}: ResourceDetailProps) {
  const headingId = useId();
  if (!item) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-center" data-testid="resource-detail">
        <h2 className="text-lg font-semibold">No Resource Selected</h2>
        <p className="text-sm text-muted-foreground">Select a resource from the list to view its content or interactive preview.</p>
      </div>
    );
  }

  const cases = example?.examples ?? [];
  let body;
  if (contentLoading) {
    body = <p className="p-6 text-sm text-muted-foreground">Loading content...</p>;
  } else if (content) {
    body = <CodeView code={content} language={languageOf(item.mimeType)} />;
  } else if (example) {
    body = (
      <div className="space-y-4" data-testid="widget-preview">
        <div className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <h3 className="font-semibold">{example.name}</h3>
            {example.description ? <p className="text-sm text-muted-foreground">{example.description}</p> : null}
          </div>
          <button
            type="button"
            className="btn btn-ghost btn-sm border border-border"
            title="Enlarge"
            aria-label="Enlarge"
            data-testid="enlarge-widget"
            onClick={onEnlarge}
          >
            <Maximize2 className="h-4 w-4" aria-hidden />
          </button>
        </div>
        {cases.length > 1 ? (
          <div>
            <h4 className="mb-2 text-xs font-semibold uppercase text-muted-foreground">Select Preview Case</h4>
            <div className="flex flex-wrap gap-2">
              {cases.map((c, i) => (
                <button
                  key={i}
                  type="button"
                  className={`btn btn-sm ${i === exampleIndex ? "btn-primary" : "btn-ghost border border-border"}`}
                  onClick={() => onChooseExample(i)}
                >
                  {c.name ?? `Example ${i + 1}`}
                </button>
              ))}
            </div>
          </div>
        ) : null}
        <WidgetErrorBoundary>
          <WidgetRenderer
            uri={example.uri}
            data={cases[exampleIndex]?.data}
            widgetsPort={typeof example.widgetsPort === "number" ? example.widgetsPort : undefined}
            projectPath={example.projectId}
          />
        </WidgetErrorBoundary>
      </div>
    );
  } else {
    body = <p className="p-6 text-sm text-muted-foreground">No content or preview available</p>;
  }

  return (
    <div className="flex min-w-0 flex-1 flex-col" data-testid="resource-detail">
      <header className="flex items-center gap-3 border-b border-border p-4">
        <div className="min-w-0">
          <h2 className="truncate font-semibold" id={headingId} data-testid="detail-name">
            {item.name ?? item.uri}
          </h2>
          <p className="truncate font-mono text-xs text-muted-foreground" data-testid="detail-uri" title={readUri ?? item.uri}>
            {readUri ?? item.uri}
          </p>
        </div>
        <button type="button" className="btn btn-ghost btn-sm ml-auto border border-border" onClick={onCopy}>
          {copied ? "Copied!" : "Copy"}
        </button>
      </header>
      <ScrollRegion labelledBy={headingId}>{body}</ScrollRegion>
    </div>
  );
}
