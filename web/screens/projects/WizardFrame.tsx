"use client";

// The wizards' modal frame: over a dimmed, blurred backdrop that a click does
// not close, a panel with its title, a close button and a footer.
import { Check, X } from "lucide-react";
import type { ReactNode } from "react";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";

interface Props {
  title: string;
  onClose: () => void;
  footer?: ReactNode;
  /** Numbered step marks above the content, when the wizard has steps. */
  steps?: number;
  step?: number;
  width?: string;
  children: ReactNode;
}

function StepMarks({ steps, step }: { steps: number; step: number }) {
  return (
    <ol className="flex items-center justify-center gap-2 px-5 pt-4" aria-label="Steps">
      {Array.from({ length: steps }, (_, i) => i + 1).map((n) => (
        <li
          key={n}
          aria-current={n === step ? "step" : undefined}
          className={`flex h-7 w-7 items-center justify-center rounded-full text-xs font-medium ${
            n === step ? "bg-primary text-primary-foreground" : n < step ? "bg-emerald-500/20 text-emerald-400" : "bg-muted text-muted-foreground"
          }`}
        >
          {n < step ? <Check size={14} aria-label={`Step ${n} done`} /> : n}
        </li>
      ))}
    </ol>
  );
}

export function WizardFrame({ title, onClose, footer, steps, step = 1, width = "max-w-2xl", children }: Props) {
  // The backdrop keeps its clicks from reaching an opener that closes on them.
  // Escape does nothing: a wizard closes only through its buttons, and keeps what was typed.
  const panel = useModal<HTMLDivElement>(null);
  return inModalLayer(
    <div
      className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60 backdrop-blur-sm"
      data-testid="wizard-backdrop"
      role="presentation"
      onClick={backdropClick(null)}
    >
      <div ref={panel} className={`card flex max-h-[92vh] w-full ${width} flex-col overflow-hidden`} role="dialog" aria-modal="true" aria-label={title}>
        <div className="flex items-center justify-between border-b border-border px-5 py-3">
          <h3 className="text-lg font-semibold">{title}</h3>
          <button type="button" className="btn btn-ghost btn-sm" title="Close" aria-label="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {steps !== undefined && <StepMarks steps={steps} step={step} />}
        <div className="flex-1 overflow-y-auto p-5">{children}</div>
        {footer && <div className="flex items-center justify-end gap-2 border-t border-border px-5 py-3">{footer}</div>}
      </div>
    </div>,
  );
}
