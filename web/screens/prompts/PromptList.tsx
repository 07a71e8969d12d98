"use client";

import { useRef } from "react";
import { Disclosure, RefreshMark, rowStateClass } from "@/ui";
import { ListFailure } from "@/ui/ListFailure";
import { VirtualRows, type RowProps } from "@/ui/VirtualRows";
import { argumentFields, argumentsOf, displayName, isAggregatedPrompt, requiredFilled, type PromptItem } from "./prompts";

export interface PromptListProps {
  shown: PromptItem[];
  loading: boolean;
  /** Why the last load failed, shown in place of an empty list. */
  error?: string | null;
  search: string;
  onSearch: (text: string) => void;
  onRefresh: () => void;
  selectedName: string | null;
  openForms: Set<string>;
  values: Record<string, string>;
  running: boolean;
  onRowClick: (prompt: PromptItem, key: string) => void;
  onToggleForm: (key: string) => void;
  onValue: (name: string, value: string) => void;
  onRun: (prompt: PromptItem) => void;
}

export function promptKey(prompt: PromptItem, index: number): string {
  return `${prompt.projectId ?? ""}|${prompt.name}|${index}`;
}

export function PromptList(props: PromptListProps) {
  const { shown, loading, search, error } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <aside className="flex w-[600px] shrink-0 flex-col border-r border-border" data-testid="prompt-list">
      <div className="space-y-3 border-b border-border p-4">
        <div className="flex items-center gap-3">
          <h1 className="text-lg font-semibold">Prompts</h1>
          <span className="text-xs font-medium text-muted-foreground" data-testid="prompt-count">
            {shown.length} ITEMS
          </span>
          <button type="button" className="btn btn-ghost btn-sm ml-auto" title="Refresh prompts" aria-label="Refresh prompts" onClick={props.onRefresh}>
            <RefreshMark spinning={loading} />
          </button>
        </div>
        <input className="input" placeholder="Search prompts..." value={search} onChange={(e) => props.onSearch(e.target.value)} />
      </div>
      <div ref={scrollRef} className="flex-1 overflow-auto">
        {error && !loading ? <ListFailure what="prompts" error={error} /> : null}
        {loading && shown.length === 0 ? (
          <ul>
            {Array.from({ length: 3 }, (_, i) => (
              <li key={i} className="p-3" data-testid="prompt-placeholder">
                <div className="skeleton h-12" />
              </li>
            ))}
          </ul>
        ) : shown.length === 0 ? (
          error && !search ? null : (
            <ul>
              <li className="p-6 text-center text-sm text-muted-foreground">{search ? "No matches found" : "No prompts available"}</li>
            </ul>
          )
        ) : (
          <VirtualRows
            items={shown}
            scrollRef={scrollRef}
            estimateSize={96}
            itemKey={promptKey}
            renderRow={(prompt, index, rowProps) => (
              <PromptRow rowKey={promptKey(prompt, index)} prompt={prompt} rowProps={rowProps} {...props} />
            )}
          />
        )}
      </div>
    </aside>
  );
}

function RunButton({ prompt, values, running, selectedName, onRun }: PromptListProps & { prompt: PromptItem }) {
  return (
    <button
      type="button"
      className="btn btn-primary btn-sm w-full"
      disabled={running || !requiredFilled(prompt, values)}
      onClick={() => onRun(prompt)}
    >
      {running && selectedName === prompt.name ? "Executing..." : "Run Prompt"}
    </button>
  );
}

function PromptRow(props: PromptListProps & { prompt: PromptItem; rowKey: string; rowProps: RowProps }) {
  const { prompt, rowKey, rowProps, selectedName, openForms, values, onRowClick, onToggleForm, onValue } = props;
  const args = argumentsOf(prompt);
  const open = args.length > 0 && openForms.has(rowKey);
  return (
    <li {...rowProps} className={`border-b border-border ${rowStateClass(selectedName === prompt.name)}`} data-prompt={prompt.name}>
      <button type="button" className="w-full p-3 text-left" onClick={() => onRowClick(prompt, rowKey)}>
        <div className="flex items-center gap-2">
          <span className="truncate font-mono text-sm font-medium">{displayName(prompt)}</span>
          {isAggregatedPrompt(prompt) ? <span className="ml-auto text-xs text-muted-foreground">{prompt.projectName}</span> : null}
        </div>
        <p className="mt-1 text-xs text-muted-foreground" data-testid="arg-count">
          args • {args.length}
        </p>
      </button>
      {args.length > 0 ? (
        <div className="px-3 pb-3">
          <button
            type="button"
            className="inline-flex items-center gap-1 text-xs font-medium text-muted-foreground hover:text-foreground"
            aria-expanded={open}
            onClick={() => onToggleForm(rowKey)}
          >
            <Disclosure open={open} /> Configuration
          </button>
          {open ? (
            <div className="mt-2 space-y-2">
              {argumentFields(prompt).map((field) => (
                <label key={field.name} className="block text-xs font-medium">
                  {field.label}
                  <input
                    className="input mt-1"
                    placeholder={field.placeholder}
                    value={values[field.name] ?? ""}
                    onChange={(e) => onValue(field.name, e.target.value)}
                  />
                </label>
              ))}
              <RunButton {...props} />
            </div>
          ) : null}
        </div>
      ) : (
        <div className="px-3 pb-3">
          <RunButton {...props} />
        </div>
      )}
    </li>
  );
}
