"use client";

// Questions and notices asked from code that draws nothing itself (a sign-in
// callback, a store action), answered in the program's own boxes. One shows
// at a time, in the order asked; `PageDialogs`, mounted once in the frame,
// draws them.
import { useSyncExternalStore } from "react";
import { AlertDialog, ConfirmDialog } from "./ConfirmDialog";

interface Confirm {
  kind: "confirm";
  id: number;
  title: string;
  message: string;
  confirmLabel: string;
  tone?: "danger" | "primary";
  answer: (yes: boolean) => void;
}

interface Notice {
  kind: "alert";
  id: number;
  title: string;
  message: string;
  answer: () => void;
}

let asked: ReadonlyArray<Confirm | Notice> = [];
let lastId = 0;
const listeners = new Set<() => void>();

function change(next: ReadonlyArray<Confirm | Notice>): void {
  asked = next;
  for (const listener of listeners) listener();
}

function settle(item: Confirm | Notice): void {
  change(asked.filter((other) => other !== item));
}

/** Asks a yes-or-no question; true once the user confirms, false on Cancel or Escape. */
export function askConfirm(question: Omit<Confirm, "kind" | "id" | "answer">): Promise<boolean> {
  return new Promise((resolve) => {
    const item: Confirm = { ...question, kind: "confirm", id: ++lastId, answer: resolve };
    change([...asked, item]);
  });
}

/** Shows a notice with an OK button; settles when the user has closed it. */
export function showAlert(notice: Omit<Notice, "kind" | "id" | "answer">): Promise<void> {
  return new Promise((resolve) => {
    const item: Notice = { ...notice, kind: "alert", id: ++lastId, answer: resolve };
    change([...asked, item]);
  });
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};
const current = () => asked[0] ?? null;
const none = () => null;

export function PageDialogs() {
  const item = useSyncExternalStore(subscribe, current, none);
  if (item === null) return null;
  if (item.kind === "alert") {
    return (
      <AlertDialog
        key={item.id}
        title={item.title}
        message={item.message}
        onClose={() => {
          settle(item);
          item.answer();
        }}
      />
    );
  }
  const answer = (yes: boolean) => {
    settle(item);
    item.answer(yes);
  };
  return (
    <ConfirmDialog
      key={item.id}
      title={item.title}
      message={item.message}
      confirmLabel={item.confirmLabel}
      tone={item.tone}
      onConfirm={() => answer(true)}
      onCancel={() => answer(false)}
    />
  );
}
