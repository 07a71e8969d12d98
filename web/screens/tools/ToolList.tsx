"use client";

import { useRef } from "react";
import type { McpTool } from "@/stores/lumbra/lumbra-store";
import { getToolWidgetUri } from "@/widgets";
import { RefreshMark, rowStateClass } from "@/ui";
import { cutText } from "@/ui/cut-text";
import { ListFailure } from "@/ui/ListFailure";
import { VirtualRows } from "@/ui/VirtualRows";
import { isAggregated } from "./calls";

export interface ToolListProps {
  tools: McpTool[];
  loading: boolean;
  /** Why the last load failed, shown in place of an empty list. */
  error?: string | null;
  search: string;
  onSearch: (text: string) => void;
  onRefresh: () => void;
  onSelect: (tool: McpTool) => void;
  selected: McpTool | null;
}

export function matchingTools(tools: McpTool[], search: string): McpTool[] {
  const needle = search.toLowerCase();
  return tools.filter((tool) => String(tool.name ?? "").toLowerCase().includes(needle));
}

export function ToolList({ tools, loading, error, search, onSearch, onRefresh, onSelect, selected }: ToolListProps) {
  const shown = matchingTools(tools, search);
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <aside className="flex w-[380px] shrink-0 flex-col border-l border-border" data-testid="tool-list">
      <div className="space-y-3 border-b border-border p-3">
        <div className="flex items-center gap-2">
          <h2 className="whitespace-nowrap text-lg font-semibold">Available Tools</h2>
          <span className="badge badge-secondary" data-testid="tool-count">
            {tools.length}
          </span>
          <button type="button" className="btn btn-ghost btn-sm ml-auto" title="Refresh tools" aria-label="Refresh tools" onClick={onRefresh}>
            <RefreshMark spinning={loading} />
          </button>
        </div>
        <input className="input" placeholder="Search tools..." value={search} onChange={(e) => onSearch(e.target.value)} />
      </div>
      <div ref={scrollRef} className="flex-1 overflow-auto">
        {error && !loading ? <ListFailure what="tools" error={error} /> : null}
        {loading ? (
          <ul>
            {Array.from({ length: 6 }, (_, i) => (
              <li key={i} className="p-3">
                <div className="skeleton h-10" />
              </li>
            ))}
          </ul>
        ) : shown.length === 0 ? (
          error ? null : (
            <ul>
              <li className="p-4 text-center text-sm text-muted-foreground">No tools found</li>
            </ul>
          )
        ) : (
          <VirtualRows
            items={shown}
            scrollRef={scrollRef}
            estimateSize={72}
            itemKey={(tool, index) => (isAggregated(tool) ? `${tool.projectId}:${tool.name}` : `${tool.name}:${index}`)}
            renderRow={(tool, _index, rowProps) => (
              <li {...rowProps}>
                <button
                  type="button"
                  className={`w-full border-b border-border p-3 text-left ${rowStateClass(selected === tool)}`}
                  onClick={() => onSelect(tool)}
                  data-tool={tool.name}
                >
                  <div className="flex items-center gap-2">
                    <span className="truncate font-mono text-sm font-medium">{tool.name}</span>
                    {getToolWidgetUri(tool) ? <span className="badge badge-success px-2 py-0.5">UI</span> : null}
                    {isAggregated(tool) ? <span className="ml-auto text-xs text-muted-foreground">{tool.projectName}</span> : null}
                  </div>
                  <p className="mt-1 line-clamp-2 text-xs text-muted-foreground">{cutText(tool.description || "No description available")}</p>
                </button>
              </li>
            )}
          />
        )}
      </div>
    </aside>
  );
}
