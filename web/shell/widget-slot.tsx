"use client";

import { WidgetErrorBoundary, WidgetRenderer } from "@/widgets";

// The enlarge panel's widget: the widget host inside its error boundary.
export function WidgetSlot({ uri, data, className }: { uri: string; data: unknown; className: string }) {
  return (
    <div className={className} data-widget-uri={uri} data-widget-data={JSON.stringify(data)}>
      <WidgetErrorBoundary>
        <WidgetRenderer uri={uri} data={data} className="w-full" />
      </WidgetErrorBoundary>
    </div>
  );
}
