"use client";

// Stands where the widget frame goes until the widget host is built: it shows
// the address and hands on the data, so the enlarge panel is complete around it.
export function WidgetSlot({ uri, data, className }: { uri: string; data: unknown; className: string }) {
  return (
    <div className={className} data-widget-uri={uri} data-widget-data={JSON.stringify(data)}>
      <p className="p-4 text-sm text-muted-foreground">{uri}</p>
    </div>
  );
}
