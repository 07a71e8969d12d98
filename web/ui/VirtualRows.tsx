"use client";

// Long lists keep only the rows in view, and a margin, in the document. The
// rows sit inside the caller's own scroll container, after whatever it shows
// above them; a row focused by the keyboard is scrolled into view by the
// browser, which brings the rows past it in.
import { Fragment, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { measureElement, observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";

/** Spread on the root element of each row: its measurement and place. */
export interface RowProps {
  "data-index": number;
  ref: (el: HTMLElement | null) => void;
  style: CSSProperties;
}

export interface VirtualRowsProps<T> {
  items: readonly T[];
  /** The element that scrolls (overflow auto); the rows are laid out inside it. */
  scrollRef: RefObject<HTMLElement | null>;
  /** A row's height before it is measured, in pixels. */
  estimateSize: number;
  itemKey: (item: T, index: number) => string;
  renderRow: (item: T, index: number, rowProps: RowProps) => ReactNode;
  /** The list element: "ul" for rows that are list items, "div" otherwise. */
  as?: "ul" | "div";
  className?: string;
  testId?: string;
  /** Handed the virtualizer once, for callers that scroll to a row themselves. */
  virtualizerRef?: RefObject<Virtualizer<HTMLElement, Element> | null>;
}

// Rows beyond the view on either side: enough for Tab to land on a row that
// is there, and for a quick wheel turn not to show blank space.
const OVERSCAN = 10;
// A container that is not laid out (hidden, or not yet drawn) still shows
// this much, and its rows count at their estimate, so it never draws them all.
const UNLAID_RECT = { width: 400, height: 1000 };

export function VirtualRows<T>({
  items,
  scrollRef,
  estimateSize,
  itemKey,
  renderRow,
  as = "ul",
  className,
  testId,
  virtualizerRef,
}: VirtualRowsProps<T>) {
  const listRef = useRef<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);
  // eslint-disable-next-line react-hooks/incompatible-library -- the virtualizer redraws through its own state; this component is simply not memoised
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => estimateSize,
    getItemKey: (index) => itemKey(items[index], index),
    overscan: OVERSCAN,
    scrollMargin: margin,
    initialRect: UNLAID_RECT,
    observeElementRect: (instance, cb) =>
      observeElementRect(instance, (rect) => cb(rect.width === 0 && rect.height === 0 ? UNLAID_RECT : rect)),
    measureElement: (el, entry, instance) => measureElement(el, entry, instance) || estimateSize,
  });
  if (virtualizerRef) virtualizerRef.current = virtualizer;

  // What the container shows above the rows (a failure, a banner) moves them down.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- measured after every commit on purpose; the 1px threshold ends the updates
  useLayoutEffect(() => {
    const list = listRef.current;
    const scroller = scrollRef.current;
    if (!list || !scroller) return;
    const offset = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    if (Math.abs(offset - margin) >= 1) setMargin(offset);
  });

  const Tag = as;
  const rowTop = virtualizer.options.scrollMargin;
  return (
    <Tag
      ref={(el: HTMLElement | null) => {
        listRef.current = el;
      }}
      className={className}
      data-testid={testId}
      style={{ position: "relative", height: virtualizer.getTotalSize(), width: "100%" }}
    >
      {virtualizer.getVirtualItems().map((row) => (
        <Fragment key={row.key as string}>
          {renderRow(items[row.index], row.index, {
            "data-index": row.index,
            ref: virtualizer.measureElement,
            style: { position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${row.start - rowTop}px)` },
          })}
        </Fragment>
      ))}
    </Tag>
  );
}
