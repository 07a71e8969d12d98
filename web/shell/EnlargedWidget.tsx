"use client";

import { WidgetErrorBoundary, WidgetRenderer } from "@/widgets";

// The enlarge panel's widget: the widget host inside its error boundary.
export function EnlargedWidget({ uri, data }: { uri: string; data: unknown }) {
  return (
    <WidgetErrorBoundary>
      <WidgetRenderer uri={uri} data={data} className="w-full" />
    </WidgetErrorBoundary>
  );
}
