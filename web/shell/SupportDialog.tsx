"use client";

import { SUPPORT_EMAIL } from "@/config/build-settings";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";

export function SupportDialog({ onClose, email = SUPPORT_EMAIL }: { onClose: () => void; email?: string }) {
  const panel = useModal<HTMLDivElement>(onClose);
  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(onClose)} data-testid="support-backdrop">
      <div ref={panel} className="card w-full max-w-sm p-6" role="dialog" aria-modal="true" aria-label="Support">
        <h4 className="mb-2 text-lg font-semibold">Support</h4>
        <p className="text-sm text-muted-foreground">
          {email ? (
            <>
              In-app support is coming soon. For now, reach us at{" "}
              <a href={`mailto:${email}`} className="text-primary underline">
                {email}
              </a>
              .
            </>
          ) : (
            "In-app support is coming soon."
          )}
        </p>
        <button type="button" className="btn btn-primary mt-4 w-full" onClick={onClose}>
          Got it
        </button>
      </div>
    </div>
  );
}
