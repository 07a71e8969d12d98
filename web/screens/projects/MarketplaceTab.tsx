"use client";

import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import {
  loadMarketplace,
  marketplaceRecord,
  matchesSearch,
  pickMarketplaceInstallation,
  shownDescription,
  shownName,
  type EnvKey,
  type MarketplaceEntry,
  type PickedInstallation,
} from "./marketplace";
import type { ProjectRecord } from "@/project-records/types";

export interface EnvFormState {
  name: string;
  picked: PickedInstallation;
  values: Record<string, string>;
}

/** What the dialog keeps of this tab while another tab is shown. */
export interface MarketplaceForm {
  search: string;
  selectedId: string | null;
  envForm: EnvFormState | null;
}

export const emptyMarketplaceForm = (): MarketplaceForm => ({ search: "", selectedId: null, envForm: null });

interface Props {
  form: MarketplaceForm;
  onChange: (form: MarketplaceForm) => void;
  onConnect: (record: ProjectRecord) => void;
  /** The list loader; tests hand in one bound to a local stand-in. */
  load?: () => Promise<MarketplaceEntry[]>;
}

function EnvForm({ state, onChange, onBack, onConnect }: {
  state: EnvFormState;
  onChange: (state: EnvFormState) => void;
  onBack: () => void;
  onConnect: (record: ProjectRecord) => void;
}) {
  const field = ({ key, description, example }: EnvKey) => (
    <label key={key} className="flex flex-col gap-1 text-sm">
      <span>
        <span className="font-mono">{key}</span>
        {description !== "" && <span className="text-muted-foreground">{` — ${description}`}</span>}
      </span>
      <input
        className="input font-mono"
        placeholder={example !== "" ? example : "value"}
        value={state.values[key] ?? ""}
        onChange={(e) => onChange({ ...state, values: { ...state.values, [key]: e.target.value } })}
      />
    </label>
  );
  const connect = () => {
    const env = Object.fromEntries(state.picked.envKeys.map(({ key }) => [key, state.values[key] ?? ""]));
    onConnect(marketplaceRecord(state.name, state.picked, env));
  };
  return (
    <div className="flex flex-col gap-3" data-testid="marketplace-env-form">
      <div className="flex items-center gap-2">
        <button type="button" className="btn btn-ghost btn-sm" title="Back" aria-label="Back" onClick={onBack}>
          <ArrowLeft size={16} />
        </button>
        <h4 className="font-semibold">{`Environment variables for ${state.name}`}</h4>
      </div>
      <p className="text-sm text-muted-foreground">
        Provide the following variables to connect. Leave optional ones blank if not needed.
      </p>
      {state.picked.envKeys.map(field)}
      <div className="flex justify-end">
        <button type="button" className="btn btn-primary" onClick={connect}>
          Connect
        </button>
      </div>
    </div>
  );
}

/** The "Marketplace" tab: loads the list each time it is entered (mounted). */
export function MarketplaceTab({ form, onChange, onConnect, load = () => loadMarketplace() }: Props) {
  const [entries, setEntries] = useState<MarketplaceEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the loading line is raised as the fetch it covers starts
    setLoading(true);
    setError(null);
    load().then(
      (list) => {
        if (!live) return;
        setEntries(list);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!live) return;
        setEntries([]);
        setError(failure instanceof Error ? failure.message : "Failed to load marketplace");
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
    // Loaded once per entry into the tab.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (form.envForm) {
    return (
      <EnvForm
        state={form.envForm}
        onChange={(envForm) => onChange({ ...form, envForm })}
        onBack={() => onChange({ ...form, envForm: null })}
        onConnect={onConnect}
      />
    );
  }

  const shown = entries.filter((entry) => matchesSearch(entry, form.search));
  const selected = entries.find((entry) => entry.id === form.selectedId) ?? null;
  const selectedName = selected ? shownName(selected.id, selected.server) : "";
  const picked = selected ? pickMarketplaceInstallation(selected.id, selected.server) : null;

  const add = () => {
    if (!selected || !picked) return;
    if (picked.envKeys.length === 0) onConnect(marketplaceRecord(selectedName, picked));
    else onChange({ ...form, envForm: { name: selectedName, picked, values: {} } });
  };

  return (
    <div className="flex flex-col gap-3">
      <input
        className="input"
        placeholder="Search MCP servers..."
        value={form.search}
        onChange={(e) => onChange({ ...form, search: e.target.value })}
      />
      <div className="h-64 overflow-y-auto rounded border border-border">
        {loading ? (
          <div className="flex h-full items-center justify-center" role="status" aria-label="Loading">
            <span className="h-5 w-5 animate-spin rounded-full border-2 border-primary border-t-transparent" />
          </div>
        ) : error !== null ? (
          <div className="p-4 text-sm" role="alert">
            <p className="text-[hsl(var(--error))]">{error}</p>
            <p className="text-muted-foreground">Check your connection and try again.</p>
          </div>
        ) : shown.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground">No servers found</p>
        ) : (
          <ul>
            {shown.map((entry) => {
              const runnable = pickMarketplaceInstallation(entry.id, entry.server) !== null;
              const categories = Array.isArray(entry.server.categories)
                ? entry.server.categories.filter((c): c is string => typeof c === "string").slice(0, 2)
                : [];
              return (
                <li key={entry.id}>
                  <button
                    type="button"
                    className={`flex w-full flex-col gap-1 px-3 py-2 text-left hover:bg-muted ${
                      entry.id === form.selectedId ? "bg-primary/10" : ""
                    }`}
                    aria-pressed={entry.id === form.selectedId}
                    data-testid="marketplace-entry"
                    onClick={() => onChange({ ...form, selectedId: entry.id })}
                  >
                    <span className="flex items-center gap-2 text-sm font-medium">
                      {shownName(entry.id, entry.server)}
                      {!runnable && <span className="badge badge-warning">Not runnable</span>}
                    </span>
                    <span className="line-clamp-2 text-xs text-muted-foreground">{shownDescription(entry.server)}</span>
                    {categories.length > 0 && (
                      <span className="flex gap-1">
                        {categories.map((category) => (
                          <span key={category} className="badge badge-secondary">
                            {category}
                          </span>
                        ))}
                      </span>
                    )}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      {selected && picked && !loading && error === null && (
        <div className="flex items-center gap-3 border-t border-border pt-3" data-testid="marketplace-footer">
          <div className="min-w-0 flex-1 text-sm">
            <p className="truncate">
              <span className="font-medium">{selectedName}</span>
              {" — "}
              <span className="font-mono text-xs">{`Command: ${[picked.command, ...picked.args].join(" ")}`}</span>
            </p>
            {picked.envKeys.length > 0 && (
              <p className="text-xs text-muted-foreground">
                {`This server requires ${picked.envKeys.length} environment variable(s). You will be prompted next.`}
              </p>
            )}
          </div>
          <button type="button" className="btn btn-primary" onClick={add}>
            Add Server
          </button>
        </div>
      )}
    </div>
  );
}
