"use client";

import { Folder, LoaderCircle, RefreshCw, Trash, X } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { trackEvent } from "@/clients/analytics/analytics";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { AddServerDialog } from "./add-server-lazy";
import { addFromSwitcher, chooseAllProjects, defaultDeps, reconnectTab, removeProjectTab, switchToTab, toggleTab } from "@/stores/projects/connect-flows";
import { useProjectStore } from "@/stores/projects/store";
import { ServerStderr, splitServerStderr } from "./ConnectionErrorText";
import { connectionTypeOf, type ProjectTab } from "@/project-records/types";

const TYPE_LABEL = { http: "HTTP", stdio: "STDIO", zandor: "ZANDOR" } as const;

interface Props {
  collapsed: boolean;
  openSelectModal: boolean;
  onOpenSelectModalHandled: () => void;
}

/** Tabs whose project name or path contains the text, ignoring case. */
export function searchTabs(tabs: ProjectTab[], search: string): ProjectTab[] {
  const needle = search.toLowerCase();
  return tabs.filter(
    (tab) => tab.project.name.toLowerCase().includes(needle) || tab.project.path.toLowerCase().includes(needle),
  );
}

function statusText(tab: ProjectTab): string {
  if (tab.isConnected) return "Connected";
  return tab.isConnecting ? "Connecting..." : "Disconnected";
}

/** The row the arrow keys move to: one step, kept inside the list. */
export function pickStep(picked: number, count: number, key: string): number {
  if (count === 0) return 0;
  const next = key === "ArrowDown" ? picked + 1 : key === "ArrowUp" ? picked - 1 : picked;
  return Math.min(Math.max(next, 0), count - 1);
}

function TabRow({
  tab,
  active,
  picked,
  switching,
  onChoose,
}: {
  tab: ProjectTab;
  active: boolean;
  picked: boolean;
  switching: boolean;
  onChoose: () => void;
}) {
  const failed = tab.connectionError !== null && tab.connectionError !== "";
  const errorParts = splitServerStderr(tab.connectionError ?? "");
  const on = tab.isConnected || tab.isConnecting;
  const highlight = active ? (failed ? "border-[hsl(var(--error))] bg-[hsl(var(--error)/0.08)]" : "border-primary bg-primary/10") : "border-transparent";
  return (
    <li
      className={`flex items-center gap-2 rounded border px-3 py-2 ${highlight} ${picked ? "ring-2 ring-inset ring-ring" : ""}`}
      data-testid="switcher-row"
      data-active={active ? "true" : "false"}
      data-picked={picked ? "true" : undefined}
    >
      <button type="button" id={`switcher-row-${tab.id}`} className="min-w-0 flex-1 text-left disabled:opacity-50" disabled={switching} onClick={onChoose}>
        <span className="block truncate text-sm font-medium" data-testid="switcher-row-name">
          {tab.project.name}
        </span>
        {failed ? (
          <span className="block text-xs text-[hsl(var(--error))]" title={errorParts.message} data-testid="switcher-row-error">
            {errorParts.message.split("\n").map((line, i) => (
              <span key={i} className="block truncate">
                {i === 0 ? `Error: ${line}` : line}
              </span>
            ))}
            {errorParts.stderr !== null ? <ServerStderr lines={errorParts.stderr} compact /> : null}
          </span>
        ) : (
          <span className="flex items-center gap-1 text-xs text-muted-foreground">
            <span
              aria-hidden
              className={`inline-block h-2 w-2 rounded-full ${
                tab.isConnected ? "bg-[hsl(var(--success))]" : tab.isConnecting ? "bg-[hsl(var(--warning))]" : "bg-muted-foreground"
              }`}
            />
            <span data-testid="switcher-row-status">{statusText(tab)}</span>
            <span>|</span>
            <span>{TYPE_LABEL[connectionTypeOf(tab.project)]}</span>
          </span>
        )}
      </button>
      {failed && (
        <button type="button" className="btn btn-ghost btn-sm" title="Retry connection" aria-label="Retry connection" onClick={() => void reconnectTab(tab.id)}>
          <RefreshCw size={16} />
        </button>
      )}
      <button
        type="button"
        role="switch"
        aria-checked={on}
        title={tab.isConnected ? "Disconnect" : "Connect"}
        aria-label={tab.isConnected ? "Disconnect" : "Connect"}
        className={`relative h-5 w-9 rounded-full transition-colors ${on ? "bg-primary" : "bg-muted"}`}
        onClick={() => void toggleTab(tab.id)}
      >
        <span className={`absolute top-0.5 h-4 w-4 rounded-full bg-white transition-all ${on ? "left-4" : "left-0.5"}`} />
      </button>
      <button
        type="button"
        className="btn btn-ghost btn-sm"
        title="Disconnect and remove project"
        aria-label="Disconnect and remove project"
        onClick={() => void removeProjectTab(tab.id)}
      >
        <Trash size={16} />
      </button>
    </li>
  );
}

/** The sidebar's project block: the active project and the "Select Project" window. */
export function ProjectSwitcher({ collapsed, openSelectModal, onOpenSelectModalHandled }: Props) {
  const tabs = useProjectStore((s) => s.tabs);
  const activeTabId = useProjectStore((s) => s.activeTabId);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const [open, setOpen] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [switchingTo, setSwitchingTo] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  // The match that Enter in the search box chooses, moved with the arrow keys.
  const [picked, setPicked] = useState(0);

  const active = tabs.find((tab) => tab.id === activeTabId) ?? null;
  const activeError = active?.connectionError ? active.connectionError : null;
  const connectedCount = tabs.filter((tab) => tab.isConnected).length;

  const closeWindow = () => {
    setOpen(false);
    setSearch("");
    setPicked(0);
  };
  const windowPanel = useModal<HTMLDivElement>(closeWindow);

  useEffect(() => {
    if (!openSelectModal) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the parent's request to open the window is taken here and acknowledged
    setDialogOpen(false);
    setOpen(true);
    onOpenSelectModalHandled();
  }, [openSelectModal, onOpenSelectModalHandled]);

  const toggleWindow = () => {
    if (open) {
      closeWindow();
      return;
    }
    setOpen(true);
    trackEvent("project_selector_opened", { view_type: collapsed ? "collapsed" : "expanded" });
  };

  const choose = (tab: ProjectTab) => {
    const deps = defaultDeps();
    const wasAllMode = useProjectStore.getState().isAllMode;
    if (tab.id === useProjectStore.getState().activeTabId && !wasAllMode) {
      closeWindow();
      return;
    }
    setSwitchingTo(tab.id);
    closeWindow();
    switchToTab(tab.id, deps);
    setSwitchingTo(null);
  };

  const chooseAll = () => {
    closeWindow();
    chooseAllProjects();
  };

  const shown = searchTabs(tabs, search);
  const pickedTab = shown[Math.min(picked, shown.length - 1)] ?? null;
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setPicked(pickStep(Math.min(picked, shown.length - 1), shown.length, event.key));
    } else if (event.key === "Enter" && pickedTab && pickedTab.id !== switchingTo) {
      event.preventDefault();
      choose(pickedTab);
    }
  };
  const label = isAllMode ? "All Projects" : (active?.project.name ?? "No Project");

  return (
    <div className="relative" data-testid="project-switcher">
      {collapsed ? (
        <button
          type="button"
          className="btn btn-ghost btn-sm relative w-full"
          title={activeError ? `Error: ${activeError}` : (active?.project.name ?? "Projects")}
          aria-label="Projects"
          onClick={toggleWindow}
        >
          <Folder size={16} />
          {activeError && (
            <span aria-hidden className="absolute right-1 top-1 text-xs text-[hsl(var(--error))]">
              !
            </span>
          )}
        </button>
      ) : (
        <button type="button" className="flex w-full items-center gap-2 rounded border border-border px-2 py-2 text-left text-sm" onClick={toggleWindow} data-testid="switcher-trigger">
          {switchingTo ? <LoaderCircle size={16} className="shrink-0 animate-spin" /> : <Folder size={16} className="shrink-0" />}
          <span className="flex-1 truncate font-medium" data-testid="switcher-label">
            {label}
          </span>
          {active?.isConnected && !activeError && <span aria-label="connected" className="h-2 w-2 rounded-full bg-[hsl(var(--success))]" />}
          {activeError && <span aria-label="error" className="h-2 w-2 rounded-full bg-[hsl(var(--error))]" />}
          {tabs.length > 1 && <span className="badge badge-secondary">{tabs.length}</span>}
        </button>
      )}

      {open && inModalLayer(
        <div className="fixed inset-0 z-50 flex items-start justify-center bg-black/50 pt-24" role="presentation" onClick={backdropClick(closeWindow)}>
          <div ref={windowPanel} className="card w-full max-w-lg p-4" role="dialog" aria-modal="true" aria-label="Select Project">
            <div className="mb-3 flex items-start justify-between">
              <div>
                <h3 className="text-lg font-semibold">Select Project</h3>
                <p className="text-sm text-muted-foreground">Manage your active agent environments</p>
              </div>
              <button type="button" className="btn btn-ghost btn-sm" title="Close" aria-label="Close" onClick={closeWindow}>
                <X size={16} />
              </button>
            </div>
            <input
              className="input mb-3"
              placeholder="Search projects..."
              aria-label="Search projects"
              aria-activedescendant={pickedTab ? `switcher-row-${pickedTab.id}` : undefined}
              data-autofocus
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                setPicked(0);
              }}
              onKeyDown={onSearchKey}
            />
            {connectedCount > 1 && (
              <button type="button" className="mb-2 flex w-full flex-col rounded border border-border px-3 py-2 text-left hover:bg-muted" onClick={chooseAll}>
                <span className="text-sm font-medium">All Projects</span>
                <span className="text-xs text-muted-foreground">Select all projects in workspace</span>
              </button>
            )}
            {tabs.length === 0 ? (
              <div className="py-6 text-center">
                <p className="font-medium">No projects yet</p>
                <p className="text-sm text-muted-foreground">Add one below to get started</p>
              </div>
            ) : shown.length === 0 ? (
              <p className="py-6 text-center text-sm text-muted-foreground">{`No projects match "${search}"`}</p>
            ) : (
              <ul className="flex max-h-80 flex-col gap-1 overflow-y-auto">
                {shown.map((tab) => (
                  <TabRow
                    key={tab.id}
                    tab={tab}
                    active={!isAllMode && tab.id === activeTabId}
                    picked={tab.id === pickedTab?.id}
                    switching={switchingTo === tab.id}
                    onChoose={() => choose(tab)}
                  />
                ))}
              </ul>
            )}
            <button
              type="button"
              className="btn btn-primary mt-3 w-full"
              onClick={() => {
                closeWindow();
                setDialogOpen(true);
              }}
            >
              Add New Project
            </button>
          </div>
        </div>
      )}

      {dialogOpen && (
        <AddServerDialog
          onClose={() => setDialogOpen(false)}
          onConnect={(record) => void addFromSwitcher(record, defaultDeps(), () => setDialogOpen(false))}
        />
      )}
    </div>
  );
}
