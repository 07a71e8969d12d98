"use client";

// One row of the logs list: a one-line summary, a click opens the details.
import { Check } from "lucide-react";
import { useState } from "react";
import { isCappedCopy, TRAFFIC_PART_LIMIT } from "@/clients/mcp-transport/traffic-log";
import { Disclosure } from "@/ui";
import { sizeText } from "@/ui/cut-text";
import type { RowProps } from "@/ui/VirtualRows";
import { entryPayload, levelBadge, localTime, rowBorderClass, type LogViewEntry } from "./view";

const COPIED_MS = 1500;

function Block({ label, value }: { label: string; value: unknown }) {
  const [open, setOpen] = useState(true);
  return (
    <div className="mt-2">
      <button type="button" className="inline-flex items-center gap-1 text-xs font-semibold text-muted-foreground" onClick={() => setOpen((o) => !o)}>
        <Disclosure open={open} /> {label}
      </button>
      {open && isCappedCopy(value) ? (
        <p className="mt-1 text-xs text-muted-foreground" data-testid={`capped-${label}`}>
          {`Cut to its first ${sizeText(TRAFFIC_PART_LIMIT)} of ${sizeText(value.size)}`}
        </p>
      ) : null}
      {open ? (
        <pre className="mt-1 max-h-80 overflow-auto rounded bg-muted p-2 text-xs" data-testid={`block-${label}`}>
          {isCappedCopy(value) ? value.text : (JSON.stringify(value, null, 2) ?? "undefined")}
        </pre>
      ) : null}
    </div>
  );
}

export interface LogRowProps {
  entry: LogViewEntry;
  showSource: boolean;
  showProject: boolean;
  /** Kept by the list, so a row opened, scrolled away and back is still open. */
  expanded: boolean;
  onToggle: () => void;
  rowProps?: RowProps;
}

export function LogRow({ entry, showSource, showProject, expanded, onToggle, rowProps }: LogRowProps) {
  const [copied, setCopied] = useState(false);
  const traffic = entry.source === "traffic";
  const response = traffic && entry.direction === "response";
  const badge = levelBadge(entry.level);
  const text = traffic ? (entry.method ?? "") : (entry.message ?? "");

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(entryPayload(entry));
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch (error) {
      console.error("[Logs] Failed to copy:", error);
    }
  };

  return (
    <div {...rowProps} className={`border-b border-l-4 border-border ${rowBorderClass(entry)}`} data-testid="log-row" data-source={entry.source}>
      <div
        role="button"
        tabIndex={0}
        aria-expanded={expanded}
        className="flex cursor-pointer items-center gap-2 px-3 py-1.5 font-mono text-xs hover:bg-muted"
        onClick={onToggle}
        onKeyDown={(e) => {
          if (e.key !== "Enter" && e.key !== " ") return;
          // Space would scroll the list as well.
          e.preventDefault();
          onToggle();
        }}
      >
        {showSource ? <span className="badge badge-secondary shrink-0">{traffic ? "TRAFFIC" : "SERVER"}</span> : null}
        {traffic ? (
          <span className={`shrink-0 ${response ? "text-blue-500" : "text-emerald-500"}`}>{response ? "← res" : "req →"}</span>
        ) : (
          <span className={`shrink-0 font-semibold ${badge.className}`}>{badge.text}</span>
        )}
        <span className="min-w-0 flex-1 truncate" title={text}>
          {text}
        </span>
        {response && entry.durationMs !== undefined ? <span className="shrink-0 text-muted-foreground">{entry.durationMs}ms</span> : null}
        {showProject && entry.projectName ? (
          <span className="shrink-0 text-muted-foreground" data-testid="log-row-project">
            {entry.projectName}
          </span>
        ) : null}
        <span className="shrink-0 text-muted-foreground">{localTime(entry.timestamp)}</span>
      </div>
      {expanded ? (
        <div className="px-3 pb-3 text-xs" data-testid="log-row-details">
          <div className="flex items-center gap-3 text-muted-foreground">
            {response && entry.durationMs !== undefined ? <span>{entry.durationMs}ms</span> : null}
            {traffic && entry.transportType ? <span>{entry.transportType.toUpperCase()}</span> : null}
            <button type="button" className="btn btn-ghost btn-sm ml-auto" title="Copy" onClick={() => void copy()}>
              {copied ? <Check size={14} /> : "Copy"}
            </button>
          </div>
          {!traffic ? (
            <pre className="mt-2 whitespace-pre-wrap break-all rounded bg-muted p-2">{entry.message}</pre>
          ) : entry.direction === "request" ? (
            <Block label="params" value={entry.params} />
          ) : entry.error ? (
            <Block label="error" value={entry.error} />
          ) : (
            <Block label="result" value={entry.result} />
          )}
        </div>
      ) : null}
    </div>
  );
}
