"use client";

// The keyboard behaviour of every modal dialog and panel. As it opens, the
// focus moves in (to its [data-autofocus] element, else the dialog itself);
// Tab and Shift+Tab go round inside it; Escape does what the dialog says, or
// nothing for one that closes only through its own buttons; as it closes, the
// focus goes back where it was. With a dialog over another, the top one has
// the keys. Set up in the commit that writes the dialog, so a key pressed the
// moment it shows is not lost. A dialog draws itself through inModalLayer
// (ModalLayer.tsx), at the top of the page, so no screen covers it.
import { useCallback, useLayoutEffect, useRef, type MouseEvent, type RefCallback } from "react";

/** What Escape does; null for a dialog that closes only through its own buttons (it keeps its state). */
export type EscapeAction = (() => void) | null;

interface OpenModal {
  node: HTMLElement;
  escape: () => EscapeAction;
}

// Open dialogs, the top one last.
const open: OpenModal[] = [];

const FOCUSABLE = [
  "a[href]",
  "area[href]",
  "button",
  "input:not([type='hidden'])",
  "select",
  "textarea",
  "iframe",
  "summary",
  "[contenteditable='true']",
  "[tabindex]",
].join(",");

function hidden(el: HTMLElement, root: HTMLElement): boolean {
  if (typeof el.checkVisibility === "function" && !el.checkVisibility({ visibilityProperty: true })) return true;
  for (let at: HTMLElement | null = el; at && at !== root; at = at.parentElement) {
    if (at.hidden || at.inert) return true;
  }
  return false;
}

/** What Tab reaches inside `root`, in document order: enabled, shown, not taken out with tabindex -1. */
export function tabbableIn(root: HTMLElement): HTMLElement[] {
  const found = Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !hidden(el, root),
  );
  // A group of radio buttons is one stop: its checked button, else its first.
  return found.filter((el) => {
    if (!(el instanceof HTMLInputElement) || el.type !== "radio" || el.name === "") return true;
    const group = found.filter((other) => other instanceof HTMLInputElement && other.type === "radio" && other.name === el.name) as HTMLInputElement[];
    const stop = group.find((radio) => radio.checked) ?? group[0];
    return stop === el;
  });
}

// The engine draws the focus ring for a control that script focuses only when
// told to (the option is newer than the DOM's types). Tab moved here is the
// keyboard's move, so it shows; a dialog closed by a key gives the ring back
// to its opener, one closed by the pointer does not.
type RingFocus = FocusOptions & { focusVisible?: boolean };
let keyboardLast = false;
const onPointerDown = () => {
  keyboardLast = false;
};

function moveFocus(root: HTMLElement, step: 1 | -1): void {
  const items = tabbableIn(root);
  if (items.length === 0) {
    root.focus({ preventScroll: true });
    return;
  }
  const current = document.activeElement as HTMLElement | null;
  const at = current ? items.indexOf(current) : -1;
  let next: HTMLElement | undefined;
  if (at !== -1) {
    next = items[(at + step + items.length) % items.length];
  } else if (current && current !== root && root.contains(current)) {
    // On a spot Tab does not stop at (a clicked text): the next stop beside it.
    const after = (el: HTMLElement) => (current.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    next = step === 1 ? (items.find(after) ?? items[0]) : ([...items].reverse().find((el) => !after(el)) ?? items[items.length - 1]);
  } else {
    next = step === 1 ? items[0] : items[items.length - 1];
  }
  const ring: RingFocus = { focusVisible: true };
  next.focus(ring);
}

function onKeyDown(event: KeyboardEvent): void {
  const top = open[open.length - 1];
  if (!top || event.defaultPrevented || event.isComposing) return;
  keyboardLast = true;
  if (event.key === "Escape") {
    event.preventDefault();
    top.escape()?.();
    return;
  }
  // WebKitGTK can give Shift+Tab as an "Unidentified" key on the Tab key.
  const tab = event.key === "Tab" || event.code === "Tab";
  if (tab && !event.altKey && !event.ctrlKey && !event.metaKey) {
    // Moved here, not left to the browser, so it cannot step out to the page behind.
    event.preventDefault();
    moveFocus(top.node, event.shiftKey ? -1 : 1);
  }
}

function openModal(node: HTMLElement, escape: () => EscapeAction): () => void {
  const active = document.activeElement;
  const opener = active instanceof HTMLElement && active !== document.body && !node.contains(active) ? active : null;
  const entry: OpenModal = { node, escape };
  open.push(entry);
  if (open.length === 1) {
    keyboardLast = false;
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("pointerdown", onPointerDown, true);
  }
  if (!node.hasAttribute("tabindex")) node.tabIndex = -1;
  node.setAttribute("data-modal", "");
  (node.querySelector<HTMLElement>("[data-autofocus]") ?? node).focus({ preventScroll: true });

  return () => {
    const at = open.indexOf(entry);
    if (at !== -1) open.splice(at, 1);
    if (open.length === 0) {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("pointerdown", onPointerDown, true);
    }
    const now = document.activeElement;
    // Focus the user moved elsewhere meanwhile stays there.
    if (now && now !== document.body && !node.contains(now)) return;
    const back: RingFocus = { preventScroll: true, focusVisible: keyboardLast };
    if (opener?.isConnected) opener.focus(back);
    else open[open.length - 1]?.node.focus(back);
  };
}

/**
 * Gives the element it is set on (the dialog's panel, the one with
 * role="dialog") the shared modal behaviour. `onEscape` may change between
 * renders; the newest one is used.
 */
export function useModal<T extends HTMLElement = HTMLElement>(onEscape: EscapeAction): RefCallback<T> {
  const escape = useRef(onEscape);
  useLayoutEffect(() => {
    escape.current = onEscape;
  });
  return useCallback((node: T | null) => (node ? openModal(node, () => escape.current) : undefined), []);
}

/**
 * The click handler of a dialog's backdrop (an element with
 * role="presentation"): a click on the backdrop itself closes the dialog, as
 * Escape does from the keyboard; a click inside the panel only bubbles through.
 * No click leaves the dialog for the screen beneath it.
 */
export function backdropClick(close: (() => void) | null | undefined): (event: MouseEvent<HTMLElement>) => void {
  return (event) => {
    event.stopPropagation();
    if (event.target === event.currentTarget) close?.();
  };
}
