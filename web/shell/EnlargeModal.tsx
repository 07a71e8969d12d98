"use client";

import dynamic from "next/dynamic";
import { Palette, X } from "lucide-react";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";

// The widget host loads with the first preview, not with the frame.
const EnlargedWidget = dynamic(() => import("./EnlargedWidget").then((m) => m.EnlargedWidget), { ssr: false });

/** The side panel that previews a resource's widget at full size. */
export function EnlargeModal() {
  const { open, item } = useLumbraStore((s) => s.enlargeModal);
  const close = useLumbraStore((s) => s.closeEnlargeModal);
  const panel = useModal<HTMLElement>(close);
  if (!open || !item) return null;
  const data = item.data ?? {};
  return inModalLayer(
    <div className="fixed inset-0 z-50 flex justify-end bg-black/50" role="presentation" onClick={backdropClick(close)} data-testid="enlarge-backdrop">
      <aside
        ref={panel}
        className="flex h-full w-full max-w-3xl flex-col bg-card shadow-xl"
        role="dialog"
        aria-modal="true"
        aria-label="Component Preview"
        data-testid="enlarge-panel"
      >
        <header className="flex items-center gap-3 border-b border-border p-4">
          <Palette size={18} className="shrink-0" />
          <div className="flex-1">
            <h4 className="font-semibold">{item.name}</h4>
            <p className="text-xs text-muted-foreground">Component Preview</p>
          </div>
          <button type="button" title="Close" aria-label="Close" className="btn btn-ghost btn-sm" onClick={close}>
            <X size={16} />
          </button>
        </header>
        <div className="flex-1 overflow-auto p-4">
          <p className="mb-4 text-sm text-muted-foreground">{item.description || "No description available"}</p>
          {item.uri ? (
            <>
              <h4 className="mb-2 font-semibold">Preview</h4>
              <div className="w-full widget-in-chat widget-expanded" data-widget-uri={item.uri} data-widget-data={JSON.stringify(data)}>
                <EnlargedWidget uri={item.uri} data={data} />
              </div>
            </>
          ) : (
            <div className="text-center text-sm text-muted-foreground">
              <p>No visual widget available</p>
              <p>Preview data is missing</p>
            </div>
          )}
        </div>
      </aside>
    </div>
  );
}
