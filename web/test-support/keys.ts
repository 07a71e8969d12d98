import { fireEvent } from "@testing-library/react";

/** Presses a key where the focus is, as the keyboard would. */
export function press(key: string, init: KeyboardEventInit = {}): void {
  fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });
}
