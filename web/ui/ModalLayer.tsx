"use client";

// Every dialog and modal panel is drawn into the document's body, above every
// screen. Drawn where it is opened it would share its opener's layer: a dialog
// opened from the sidebar sat under a screen's cover that comes later in the
// page with the same layer order, and the pointer and the eyes met the cover.
import type { ReactNode } from "react";
import { createPortal } from "react-dom";

/** The dialog's backdrop (with its panel), drawn at the top of the page: `return inModalLayer(<div …>…</div>)`. */
export function inModalLayer(dialog: ReactNode): ReactNode {
  // Dialogs open only in the window, never in the prerendered page.
  if (typeof document === "undefined") return null;
  return createPortal(<div data-modal-layer="">{dialog}</div>, document.body);
}
