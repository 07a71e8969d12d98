"use client";

// The program's own question and notice boxes, drawn over the screen like its
// other dialogs (the browser's boxes would carry the page's address as title).
import type { ReactNode } from "react";
import { backdropClick, useModal, type EscapeAction } from "./modal";
import { inModalLayer } from "./ModalLayer";

function MessageFrame({ title, message, onEscape, children }: { title: string; message: string; onEscape: EscapeAction; children: ReactNode }) {
  const panel = useModal<HTMLDivElement>(onEscape);
  return inModalLayer(
    <div className="fixed inset-0 z-[80] flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(onEscape)}>
      <div ref={panel} className="card w-full max-w-md p-6" role="alertdialog" aria-modal="true" aria-label={title}>
        <h4 className="mb-2 font-semibold">{title}</h4>
        <p className="mb-4 whitespace-pre-line text-sm text-muted-foreground">{message}</p>
        <div className="flex justify-end gap-2">{children}</div>
      </div>
    </div>,
  );
}

interface ConfirmProps {
  title: string;
  message: string;
  confirmLabel: string;
  /** "danger" for an action that loses something (the default), "primary" for an ordinary yes. */
  tone?: "danger" | "primary";
  /** While the confirmed action runs: both buttons wait. */
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ title, message, confirmLabel, tone = "danger", busy = false, onConfirm, onCancel }: ConfirmProps) {
  const confirmClass = tone === "danger" ? "btn bg-destructive text-destructive-foreground hover:opacity-90" : "btn btn-primary";
  return (
    <MessageFrame title={title} message={message} onEscape={busy ? null : onCancel}>
      <button type="button" className="btn btn-ghost" onClick={onCancel} disabled={busy} data-autofocus>
        Cancel
      </button>
      <button type="button" className={confirmClass} onClick={onConfirm} disabled={busy}>
        {confirmLabel}
      </button>
    </MessageFrame>
  );
}

export function AlertDialog({ title, message, onClose }: { title: string; message: string; onClose: () => void }) {
  return (
    <MessageFrame title={title} message={message} onEscape={onClose}>
      <button type="button" className="btn btn-primary" onClick={onClose} data-autofocus>
        OK
      </button>
    </MessageFrame>
  );
}
