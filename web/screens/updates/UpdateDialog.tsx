"use client";

import { useId, useState } from "react";
import type { UpdateOffer } from "@/clients/gateway/types";
import { isDesktopApp } from "@/native";
import { noteLines, progressPercent, progressText } from "./dialog-text";
import { downloadAndInstallUpdate, formatBytes } from "@/clients/updates/updater";
import { useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { PostponeButton } from "./UpdatePrompt";

export function UpdateDialog({ offer, onDismiss }: { offer: UpdateOffer; onDismiss: () => void }) {
  const [installing, setInstalling] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ received: number; total: number | null } | null>(null);
  const forced = offer.forceUpdate === true;
  const notes = noteLines(offer.notes);
  // No close button: it is answered through its own buttons only (a forced offer cannot be put off).
  const panel = useModal<HTMLDivElement>(null);
  const progressId = useId();

  const install = async () => {
    if (!isDesktopApp()) {
      if (offer.releaseUrl) window.open(offer.releaseUrl, "_blank");
      return;
    }
    setInstalling(true);
    setFailure(null);
    setProgress({ received: 0, total: null });
    try {
      await downloadAndInstallUpdate((received, total) => setProgress({ received, total }));
    } catch (error) {
      console.error("[UpdateDialog] Update failed:", error);
      setFailure((error instanceof Error && error.message) || "Failed to install update");
      setInstalling(false);
    }
  };

  return inModalLayer(
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-black/60" data-testid="update-backdrop">
      <div
        ref={panel}
        className="card w-full max-w-md p-6"
        role="dialog"
        aria-modal="true"
        aria-label={forced ? "Update Required" : "Update Available"}
      >
        <h4 className="text-lg font-semibold">{forced ? "Update Required" : "Update Available"}</h4>
        <p className="text-sm text-muted-foreground">Version {offer.version}</p>
        {forced && (
          <p className="mt-2 text-sm">This update is required to continue using Quillory. Please update now.</p>
        )}
        {notes.length > 0 && (
          <div className="mt-4">
            <h5 className="font-medium">What&apos;s New</h5>
            <div className="mt-1 max-h-48 overflow-y-auto text-sm text-muted-foreground" data-testid="update-notes">
              {notes.map((line, i) => (
                <p key={i}>{line}</p>
              ))}
            </div>
          </div>
        )}
        {installing && progress && (
          <div className="mt-4 text-sm" data-testid="update-progress">
            <div className="flex justify-between">
              <span id={progressId}>Downloading...</span>
              <span>{progressText(progress.received, progress.total, formatBytes)}</span>
            </div>
            <div className="mt-1 h-2 w-full overflow-hidden rounded bg-muted">
              <div
                className="h-full bg-primary"
                role="progressbar"
                aria-labelledby={progressId}
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={progressPercent(progress.received, progress.total)}
                style={{ width: `${progressPercent(progress.received, progress.total)}%` }}
              />
            </div>
            <p className="mt-2 text-muted-foreground">The app will restart automatically after the update is installed.</p>
          </div>
        )}
        {failure && (
          <div className="mt-4 text-sm" role="alert">
            <p className="text-red-500">{failure}</p>
            <p className="text-muted-foreground">You can also download the update manually from the release page.</p>
          </div>
        )}
        <div className="mt-6 flex justify-end gap-2">
          {!forced && !installing && (
            <PostponeButton version={offer.version} label="Remind Later" onDone={onDismiss} />
          )}
          {failure && offer.releaseUrl && (
            <a
              className="btn btn-ghost"
              href={offer.releaseUrl}
              target="_blank"
              rel="noopener noreferrer"
            >
              Manual
            </a>
          )}
          <button type="button" className="btn btn-primary" disabled={installing} onClick={() => void install()}>
            {installing ? "Installing..." : failure ? "Try Again" : "Update Now"}
          </button>
        </div>
      </div>
    </div>
  );
}
