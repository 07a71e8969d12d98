"use client";

import { useRef } from "react";
import { Disclosure, RefreshMark, rowStateClass } from "@/ui";
import { ListFailure } from "@/ui/ListFailure";
import { VirtualRows, type RowProps } from "@/ui/VirtualRows";
import { placeholdersOf, templateComplete, typeBadge, type ResourceItem } from "./kinds";

export interface ResourceListProps {
  items: ResourceItem[];
  shown: ResourceItem[];
  loading: boolean;
  /** Why the last resource list failed, shown in place of an empty list. */
  error?: string | null;
  search: string;
  onSearch: (text: string) => void;
  onRefresh: () => void;
  selectedUri: string | null;
  openForms: Set<string>;
  values: Record<string, string>;
  contentLoading: boolean;
  onRowClick: (item: ResourceItem) => void;
  onToggleForm: (uri: string) => void;
  onValue: (name: string, value: string) => void;
  onFetch: (item: ResourceItem) => void;
}

function rowKey(item: ResourceItem, index: number): string {
  return `${item.projectId ?? ""}|${item.uri}|${index}`;
}

export function ResourceList(props: ResourceListProps) {
  const { items, shown, loading, search, error } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    // 600 px wide, less in a narrow window, so the content beside it keeps room to be read.
    <aside className="flex w-[min(600px,calc(100%_-_420px))] shrink-0 flex-col border-r border-border" data-testid="resource-list">
      <div className="space-y-3 border-b border-border p-4">
        <div className="flex items-center gap-3">
          <h1 className="text-lg font-semibold">Resources</h1>
          <span className="text-xs font-medium text-muted-foreground" data-testid="resource-count">
            {items.length} ITEMS
          </span>
          <button
            type="button"
            className="btn btn-ghost btn-sm ml-auto"
            title="Refresh resources"
            aria-label="Refresh resources"
            onClick={props.onRefresh}
          >
            <RefreshMark spinning={loading} />
          </button>
        </div>
        <input className="input" placeholder="Search resources..." value={search} onChange={(e) => props.onSearch(e.target.value)} />
      </div>
      <div ref={scrollRef} className="flex-1 overflow-auto">
        {error && !loading ? <ListFailure what="resources" error={error} /> : null}
        {loading && items.length === 0 ? (
          <ul>
            {Array.from({ length: 5 }, (_, i) => (
              <li key={i} className="p-3" data-testid="resource-placeholder">
                <div className="skeleton h-12" />
              </li>
            ))}
          </ul>
        ) : shown.length === 0 ? (
          error && !search ? null : (
            <ul>
              <li className="p-6 text-center text-sm text-muted-foreground">{search ? "No matches found" : "No resources available"}</li>
            </ul>
          )
        ) : (
          <VirtualRows
            items={shown}
            scrollRef={scrollRef}
            estimateSize={96}
            itemKey={rowKey}
            renderRow={(item, _index, rowProps) => <ResourceRow item={item} rowProps={rowProps} {...props} />}
          />
        )}
      </div>
    </aside>
  );
}

function ResourceRow({
  item,
  selectedUri,
  openForms,
  values,
  contentLoading,
  onRowClick,
  onToggleForm,
  onValue,
  onFetch,
  rowProps,
}: ResourceListProps & { item: ResourceItem; rowProps: RowProps }) {
  const names = placeholdersOf(item.uri);
  const open = names.length > 0 && openForms.has(item.uri);
  const selected = selectedUri === item.uri;
  return (
    <li {...rowProps} className={`border-b border-border ${rowStateClass(selected)}`} data-resource={item.uri}>
      <button type="button" className="w-full p-3 text-left" onClick={() => onRowClick(item)}>
        <div className="flex items-center gap-2">
          <span className="truncate font-mono text-sm font-medium">{item.name ?? item.uri}</span>
          <span className="badge badge-secondary px-2 py-0.5 text-[10px]" data-testid="type-badge">
            {typeBadge(item)}
          </span>
          {item.projectName ? <span className="ml-auto text-xs text-muted-foreground">{item.projectName}</span> : null}
        </div>
        <p className="mt-1 truncate font-mono text-xs text-muted-foreground">{item.uri}</p>
        <p className="mt-1 text-xs text-muted-foreground" data-testid="arg-count">
          res • {names.length} args
        </p>
      </button>
      {names.length > 0 ? (
        <div className="px-3 pb-3">
          <button
            type="button"
            className="inline-flex items-center gap-1 text-xs font-medium text-muted-foreground hover:text-foreground"
            aria-expanded={open}
            onClick={() => onToggleForm(item.uri)}
          >
            <Disclosure open={open} /> Arguments Configuration
          </button>
          {open ? (
            <form
              className="mt-2 space-y-2"
              onSubmit={(e) => {
                e.preventDefault();
                onFetch(item);
              }}
            >
              {names.map((name) => (
                <label key={name} className="block text-xs font-medium">
                  {name}
                  <input
                    className="input mt-1"
                    placeholder={`set ${name.toLowerCase()}...`}
                    value={values[name] ?? ""}
                    onChange={(e) => onValue(name, e.target.value)}
                  />
                </label>
              ))}
              <button type="submit" className="btn btn-primary btn-sm w-full" disabled={contentLoading || !templateComplete(item.uri, values)}>
                {contentLoading ? "Fetching..." : "Fetch Resource"}
              </button>
            </form>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}
