"use client";

import { Check, ChevronDown } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface GroupedSelectOption {
  id: string;
  label: string;
  subLabel?: string;
  badge?: string;
  icon?: ReactNode;
}

export interface GroupedSelectGroup {
  label: string;
  options: GroupedSelectOption[];
}

export interface GroupedSelectProps {
  value: string;
  onChange: (id: string) => void;
  groups: GroupedSelectGroup[];
  placeholder?: string;
  className?: string;
  placement?: "bottom" | "top";
}

const GAP_PX = 8;
const MAX_HEIGHT_PX = 320;

/** Where the open list stands: beside the trigger, in the window's coordinates. */
export function listPosition(trigger: DOMRect, placement: "bottom" | "top", viewportHeight: number): CSSProperties {
  const base: CSSProperties = {
    position: "fixed",
    left: trigger.left,
    width: trigger.width,
    maxHeight: MAX_HEIGHT_PX,
    overflowY: "auto",
    zIndex: 9999,
  };
  return placement === "top"
    ? { ...base, bottom: viewportHeight - trigger.top + GAP_PX }
    : { ...base, top: trigger.bottom + GAP_PX };
}

/** A drop-down of grouped options, drawn in a layer above the page so no scrolling box clips it. */
export function GroupedSelect({
  value,
  onChange,
  groups,
  placeholder = "Select an option",
  className = "",
  placement = "bottom",
}: GroupedSelectProps) {
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const selected = groups.flatMap((g) => g.options).find((o) => o.id === value);

  const place = useCallback(() => {
    const trigger = triggerRef.current;
    if (trigger) setStyle(listPosition(trigger.getBoundingClientRect(), placement, window.innerHeight));
  }, [placement]);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (triggerRef.current?.contains(target) || listRef.current?.contains(target)) return;
      setOpen(false);
    };
    // Capture: a scroll of any box, not only the window, moves the trigger.
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    document.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open, place]);

  const choose = (id: string) => {
    onChange(id);
    setOpen(false);
  };

  return (
    <div className={`relative ${className}`}>
      <button
        ref={triggerRef}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-2 rounded-md border border-input bg-background px-3 py-2 text-left text-sm"
        data-testid="grouped-select-trigger"
      >
        {selected ? (
          <>
            {selected.icon}
            <span className="flex-1 truncate">{selected.label}</span>
            {selected.badge && <span className="badge badge-success">{selected.badge}</span>}
          </>
        ) : (
          <span className="flex-1 truncate text-muted-foreground">{placeholder}</span>
        )}
        <ChevronDown size={14} className="shrink-0" />
      </button>
      {open &&
        style &&
        createPortal(
          <div
            ref={listRef}
            role="listbox"
            style={style}
            className="rounded-md border border-border bg-popover text-popover-foreground shadow-lg"
            data-testid="grouped-select-list"
          >
            {groups.map((group, gi) => (
              <div key={group.label} className={gi > 0 ? "border-t border-border" : ""}>
                <div className="px-3 pt-2 pb-1 text-xs font-semibold uppercase text-muted-foreground" data-group-label>
                  {group.label}
                </div>
                {group.options.map((option) => {
                  const isSelected = option.id === value;
                  return (
                    <button
                      key={option.id}
                      type="button"
                      role="option"
                      aria-selected={isSelected}
                      onClick={() => choose(option.id)}
                      className={`flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-muted ${isSelected ? "bg-primary/10" : ""}`}
                    >
                      {option.icon}
                      <span className="flex flex-1 flex-col">
                        <span className="flex items-center gap-2">
                          {option.label}
                          {option.badge && <span className="badge badge-success">{option.badge}</span>}
                        </span>
                        {option.subLabel && <span className="text-xs text-muted-foreground">{option.subLabel}</span>}
                      </span>
                      {isSelected && <Check size={14} aria-label="selected" className="shrink-0" />}
                    </button>
                  );
                })}
              </div>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
