"use client";

import { X } from "lucide-react";
import { useState } from "react";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { FolderBrowserTab } from "./FolderBrowserTab";
import type { MarketplaceEntry } from "./marketplace";
import { emptyMarketplaceForm, MarketplaceTab, type MarketplaceForm } from "./MarketplaceTab";
import { emptyOtherProjectForm, OtherProjectTab, type OtherProjectForm } from "./OtherProjectTab";
import { useProjectStore } from "@/stores/projects/store";
import { TYPE_ICON } from "./type-icons";
import { connectionTypeOf, type ProjectRecord } from "@/project-records/types";

export const DIALOG_TABS = ["Recent", "Zandor Project", "Other Project", "Marketplace"] as const;
export type DialogTab = (typeof DIALOG_TABS)[number];

const TYPE_BADGE = { http: "HTTP", stdio: "STDIO", zandor: "ZANDOR" } as const;

/** Recent projects that no open tab shows, in list order. */
export function recentNotOpen(recent: ProjectRecord[], openPaths: string[]): ProjectRecord[] {
  return recent.filter((record) => !openPaths.includes(record.path));
}

function RecentTab({ onConnect }: { onConnect: (record: ProjectRecord) => void }) {
  const recent = useProjectStore((state) => state.recentProjects);
  const tabs = useProjectStore((state) => state.tabs);
  const removeRecentProject = useProjectStore((state) => state.removeRecentProject);
  const shown = recentNotOpen(
    recent,
    tabs.map((tab) => tab.project.path),
  );
  if (shown.length === 0) {
    return (
      <div className="py-10 text-center">
        <p className="font-medium">No recent projects</p>
        <p className="text-sm text-muted-foreground">Projects you connect to will appear here</p>
      </div>
    );
  }
  return (
    <ul className="flex flex-col gap-1">
      {shown.map((record) => {
        const type = connectionTypeOf(record);
        const TypeIcon = TYPE_ICON[type];
        const date = record.lastConnected ? new Date(record.lastConnected) : null;
        return (
          <li key={record.path} className="flex items-center gap-2 rounded hover:bg-muted" data-testid="dialog-recent-row">
            <button type="button" className="flex flex-1 items-center gap-2 px-3 py-2 text-left text-sm" onClick={() => onConnect(record)}>
              <TypeIcon size={16} className="shrink-0" />
              <span className="flex-1 truncate font-medium">{record.name}</span>
              <span className="badge badge-secondary">{TYPE_BADGE[type]}</span>
              {date && !Number.isNaN(date.getTime()) && (
                <span className="text-xs text-muted-foreground">{date.toLocaleDateString()}</span>
              )}
            </button>
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              title="Remove from recent"
              aria-label="Remove from recent"
              onClick={() => removeRecentProject(record.path)}
            >
              <X size={16} />
            </button>
          </li>
        );
      })}
    </ul>
  );
}

interface Props {
  onClose: () => void;
  onConnect: (record: ProjectRecord) => void;
  /** The marketplace loader; tests hand in one bound to a local stand-in. */
  loadMarketplace?: () => Promise<MarketplaceEntry[]>;
}

/**
 * "Add Server": hands one record to `onConnect` and nothing more; the caller
 * opens the tab, connects and closes the dialog.
 */
export function AddServerDialog({ onClose, onConnect, loadMarketplace }: Props) {
  const [tab, setTab] = useState<DialogTab>("Recent");
  const [other, setOther] = useState<OtherProjectForm>(emptyOtherProjectForm);
  const [market, setMarket] = useState<MarketplaceForm>(emptyMarketplaceForm);
  const panel = useModal<HTMLDivElement>(onClose);

  return inModalLayer(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-sm"
      data-testid="add-server-backdrop"
      role="presentation"
      onClick={backdropClick(onClose)}
    >
      <div
        ref={panel}
        className="card flex max-h-[90vh] w-full max-w-2xl flex-col overflow-hidden"
        role="dialog"
        aria-modal="true"
        aria-label="Add Server"
      >
        <div className="flex items-center justify-between border-b border-border px-5 py-3">
          <h3 className="text-lg font-semibold">Add Server</h3>
          <button type="button" className="btn btn-ghost btn-sm" title="Close" aria-label="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="flex gap-1 border-b border-border px-3" role="tablist">
          {DIALOG_TABS.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              className={`px-3 py-2 text-sm ${tab === name ? "border-b-2 border-primary font-medium text-primary" : "text-muted-foreground"}`}
              onClick={() => setTab(name)}
            >
              {name}
            </button>
          ))}
        </div>
        <div className="overflow-y-auto p-5" role="tabpanel" aria-label={tab}>
          {tab === "Recent" && <RecentTab onConnect={onConnect} />}
          {tab === "Zandor Project" && <FolderBrowserTab onConnect={onConnect} onClose={onClose} />}
          {tab === "Other Project" && <OtherProjectTab form={other} onChange={setOther} onConnect={onConnect} />}
          {tab === "Marketplace" && <MarketplaceTab form={market} onChange={setMarket} onConnect={onConnect} load={loadMarketplace} />}
        </div>
      </div>
    </div>
  );
}
