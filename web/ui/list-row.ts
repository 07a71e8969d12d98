/**
 * The state classes of a selectable list row. The selected row takes a light
 * primary tint with a primary edge rather than a saturated fill, so the muted
 * text and the tinted badges on it stay readable.
 */
export function rowStateClass(selected: boolean): string {
  return selected ? "bg-primary/10 shadow-[inset_3px_0_0_hsl(var(--primary))]" : "hover:bg-muted";
}
