"use client";

// The one notice of a refused storage write, above every screen until closed.
import { X } from "lucide-react";
import { useSyncExternalStore } from "react";
import { dismissStorageFailure, storageFailure, subscribeStorageFailure } from "./storage-writes";

export const STORAGE_FAILURE_TITLE = "Changes could not be saved";

export const STORAGE_FAILURE_TEXT =
  "Browser storage refused a write. Quillory keeps working with what it holds, but what you add or change now may be missing after a restart.";

export const DISK_FULL_TEXT =
  "The disk that holds browser storage is full. Quillory keeps working with what it holds; free some space while this window is open and it is saved again.";

export function StorageFailureNotice() {
  const failure = useSyncExternalStore(subscribeStorageFailure, storageFailure, () => null);
  if (failure === null) return null;
  return (
    <div
      role="alert"
      className="fixed flex max-w-md items-start gap-3 rounded-lg border border-destructive/40 bg-destructive px-4 py-3 text-sm text-white shadow-lg"
      style={{ bottom: "1rem", left: "50%", transform: "translateX(-50%)", zIndex: 220 }}
      data-testid="storage-failure-notice"
    >
      <div className="min-w-0 flex-1 break-words">
        <p className="font-semibold">{STORAGE_FAILURE_TITLE}</p>
        <p className="mt-1">{failure.diskFull ? DISK_FULL_TEXT : STORAGE_FAILURE_TEXT}</p>
        <p className="mt-1 font-mono text-xs opacity-90" data-testid="storage-failure-cause">
          {failure.cause}
        </p>
      </div>
      <button type="button" aria-label="Close" className="shrink-0 opacity-80 hover:opacity-100" onClick={dismissStorageFailure}>
        <X size={16} />
      </button>
    </div>
  );
}
