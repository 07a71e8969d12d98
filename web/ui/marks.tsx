import { ChevronDown, ChevronRight, RefreshCw } from "lucide-react";

/** The open/closed mark of a fold-out section. */
export function Disclosure({ open, size = 14 }: { open: boolean; size?: number }) {
  return open ? <ChevronDown size={size} className="inline-block shrink-0" /> : <ChevronRight size={size} className="inline-block shrink-0" />;
}

/** The mark of a refresh button; it turns while the list loads. */
export function RefreshMark({ spinning = false }: { spinning?: boolean }) {
  return <RefreshCw size={16} className={spinning ? "animate-spin" : undefined} data-testid="refresh-icon" />;
}
