"use client";

import { X } from "lucide-react";
import type { UpdateOffer } from "@/clients/gateway/types";
import { postponeUpdate } from "@/clients/updates/updater";

/** Puts the offered version off for a day, then closes what showed it. */
export function PostponeButton({ version, label, onDone }: { version: string; label: string; onDone: () => void }) {
  return (
    <button
      type="button"
      className="btn btn-ghost"
      onClick={() => {
        postponeUpdate(version);
        onDone();
      }}
    >
      {label}
    </button>
  );
}

export function UpdatePrompt({
  offer,
  onUpdate,
  onDismiss,
}: {
  offer: UpdateOffer;
  onUpdate: () => void;
  onDismiss: () => void;
}) {
  return (
    <div className="card fixed bottom-4 right-4 z-50 w-80 p-4 shadow-lg" role="status" aria-label="Update Available">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h4 className="font-semibold">Update Available</h4>
          <p className="text-sm text-muted-foreground">Version {offer.version} is ready to install</p>
        </div>
        <button type="button" className="btn btn-ghost p-1" aria-label="Close" onClick={onDismiss}>
          <X size={16} />
        </button>
      </div>
      <div className="mt-3 flex justify-end gap-2">
        <PostponeButton version={offer.version} label="Later" onDone={onDismiss} />
        <button type="button" className="btn btn-primary" onClick={onUpdate}>
          Update
        </button>
      </div>
    </div>
  );
}
