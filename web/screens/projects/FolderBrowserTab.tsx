"use client";

import dynamic from "next/dynamic";
import { File, Folder } from "lucide-react";
import { useState } from "react";
import type { DirectoryEntry } from "@/stores/projects/browse";
import { newProjectRecord, type ProjectRecord } from "@/project-records/types";
import { useFolderBrowser } from "@/stores/projects/use-folder-browser";
import { QuickPlaces } from "./QuickPlaces";

// Loads when first opened, not with the connect dialog.
const NewProjectWizard = dynamic(() => import("./NewProjectWizard").then((m) => m.NewProjectWizard), { ssr: false });

interface Props {
  onConnect: (record: ProjectRecord) => void;
  onClose: () => void;
}

/** The "Zandor Project" tab: browses from the home folder each time it is entered (mounted). */
export function FolderBrowserTab({ onConnect, onClose }: Props) {
  const folders = useFolderBrowser();
  const { currentPath, parentPath, entries, error, places, placeError } = folders;
  const loading = folders.browsing;
  const [selected, setSelected] = useState<{ name: string; path: string } | null>(null);
  const [wizardOpen, setWizardOpen] = useState(false);

  const browse = (path: string) => {
    setSelected(null);
    return folders.browse(path);
  };
  const goToPlace = (place: string) => {
    setSelected(null);
    return folders.goToPlace(place);
  };

  const onEntry = (entry: DirectoryEntry) => {
    if (entry.is_zandor_project) setSelected({ name: entry.name, path: entry.path });
    else if (entry.is_dir) void browse(entry.path);
  };

  return (
    <div className="flex flex-col gap-3" data-testid="folder-browser">
      <div className="flex flex-wrap items-center gap-2">
        {parentPath !== null && (
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => void browse(parentPath)}>
            Go up
          </button>
        )}
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void goToPlace("~")}>
          Home
        </button>
        <code className="truncate text-xs text-muted-foreground" data-testid="browse-path">
          {currentPath === "" ? "~" : currentPath}
        </code>
      </div>
      <QuickPlaces places={places} placeError={placeError} onPick={(place) => void goToPlace(place)} />
      <div className="h-64 overflow-y-auto rounded border border-border">
        {loading ? (
          <div className="flex h-full items-center justify-center" role="status" aria-label="Loading">
            <span className="h-5 w-5 animate-spin rounded-full border-2 border-primary border-t-transparent" />
          </div>
        ) : error !== null ? (
          <p className="p-4 text-sm text-[hsl(var(--error))]" role="alert">
            {error}
          </p>
        ) : entries.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground">Empty directory</p>
        ) : (
          <ul>
            {entries.map((entry) => {
              const isSelected = selected?.path === entry.path;
              return (
                <li key={entry.path}>
                  <button
                    type="button"
                    className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-muted ${
                      isSelected ? "bg-primary/10 text-primary" : ""
                    } ${entry.is_dir ? "" : "cursor-default text-muted-foreground"}`}
                    aria-pressed={entry.is_zandor_project ? isSelected : undefined}
                    data-testid="browse-entry"
                    onClick={() => onEntry(entry)}
                  >
                    {entry.is_dir ? <Folder size={16} className="shrink-0" /> : <File size={16} className="shrink-0" />}
                    <span className="flex-1 truncate">{entry.name}</span>
                    {entry.is_zandor_project && <span className="badge badge-success">Ferrowyn</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <div className="flex justify-between gap-2">
        <button type="button" className="btn btn-ghost" onClick={() => setWizardOpen(true)}>
          Create App
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={selected === null}
          onClick={() => selected && onConnect(newProjectRecord(selected.name, selected.path))}
        >
          Open Project
        </button>
      </div>
      {wizardOpen && (
        <NewProjectWizard
          onClose={() => setWizardOpen(false)}
          onProjectCreated={(record) => {
            setWizardOpen(false);
            onConnect(record);
            onClose();
          }}
        />
      )}
    </div>
  );
}
