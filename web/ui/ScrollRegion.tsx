// A detail pane's body that scrolls on its own. It takes the focus, so that a
// keyboard can scroll a long text that holds nothing else to focus, and it is
// named after the heading that `labelledBy` points at.
import type { ReactNode } from "react";

export function ScrollRegion({ labelledBy, children }: { labelledBy: string; children: ReactNode }) {
  return (
    <div className="min-h-0 flex-1 overflow-auto p-4" role="region" aria-labelledby={labelledBy} tabIndex={0}>
      {children}
    </div>
  );
}
