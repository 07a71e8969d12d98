import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { useModal, type EscapeAction } from "../modal";
import { askConfirm, PageDialogs, showAlert } from "../page-dialogs";
import { press } from "../../test-support/keys";

afterEach(cleanup);

function Panel({ label, onEscape, children }: { label: string; onEscape: EscapeAction; children: ReactNode }) {
  const panel = useModal<HTMLDivElement>(onEscape);
  return (
    <div ref={panel} role="dialog" aria-label={label}>
      {children}
    </div>
  );
}

function Page({ escapeCloses = true, inner = false }: { escapeCloses?: boolean; inner?: boolean }) {
  const [open, setOpen] = useState(false);
  const [innerOpen, setInnerOpen] = useState(inner);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <button type="button">Behind</button>
      {open && (
        <Panel label="Outer" onEscape={escapeCloses ? () => setOpen(false) : null}>
          <button type="button">First</button>
          <button type="button" disabled>
            Disabled
          </button>
          <input aria-label="Hidden field" hidden />
          <button type="button" tabIndex={-1}>
            Skipped
          </button>
          <input type="radio" name="r" aria-label="r1" />
          <input type="radio" name="r" aria-label="r2" defaultChecked />
          <input aria-label="Field" data-autofocus />
          <button type="button" onClick={() => setInnerOpen(true)}>
            Inner
          </button>
          <button type="button" onClick={() => setOpen(false)}>
            Last
          </button>
          {innerOpen && (
            <Panel label="Inner" onEscape={() => setInnerOpen(false)}>
              <button type="button">Only</button>
            </Panel>
          )}
        </Panel>
      )}
    </>
  );
}

function openFrom(name = "Open") {
  const opener = screen.getByRole("button", { name });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute("aria-label") ?? document.activeElement?.textContent;

describe("the shared dialog behaviour", () => {
  test("the focus moves in to the marked field, Tab goes round the stops inside, Shift+Tab back", () => {
    render(<Page />);
    openFrom();
    expect(focused()).toBe("Field");
    const order: Array<string | null | undefined> = [];
    for (let i = 0; i < 5; i++) {
      press("Tab");
      order.push(focused());
    }
    // Disabled, hidden and tabindex -1 controls are passed over; a radio group is one stop, its checked button.
    expect(order).toEqual(["Inner", "Last", "First", "r2", "Field"]);
    press("Tab", { shiftKey: true });
    press("Tab", { shiftKey: true });
    expect(focused()).toBe("First");
    press("Tab", { shiftKey: true });
    expect(focused()).toBe("Last");
    // Shift+Tab as WebKitGTK can report it.
    press("Unidentified", { code: "Tab", shiftKey: true });
    expect(focused()).toBe("Inner");
  });

  test("focus that is outside (moved there by the page) comes back in with the next Tab", () => {
    render(<Page />);
    openFrom();
    screen.getByRole("button", { name: "Behind" }).focus();
    press("Tab");
    expect(focused()).toBe("First");
    screen.getByRole("button", { name: "Behind" }).focus();
    press("Tab", { shiftKey: true });
    expect(focused()).toBe("Last");
  });

  test("Escape closes it and the focus goes back to what opened it; closing by a button does the same", () => {
    render(<Page />);
    const opener = openFrom();
    press("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    openFrom();
    fireEvent.click(screen.getByRole("button", { name: "Last" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  test("a dialog that closes only through its buttons stays open on Escape and keeps what was typed", () => {
    render(<Page escapeCloses={false} />);
    openFrom();
    const field = screen.getByRole("textbox", { name: "Field" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "kept" } });
    press("Escape");
    expect(screen.getByRole("dialog", { name: "Outer" })).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Field" }) as HTMLInputElement).value).toBe("kept");
  });

  test("with a dialog over another, the top one has Tab and Escape; closing it gives the focus back inside the lower one", () => {
    render(<Page />);
    openFrom();
    const innerOpener = screen.getByRole("button", { name: "Inner" });
    innerOpener.focus();
    fireEvent.click(innerOpener);
    const inner = screen.getByRole("dialog", { name: "Inner" });
    expect(document.activeElement).toBe(inner);
    press("Tab");
    expect(focused()).toBe("Only");
    press("Tab");
    expect(focused()).toBe("Only");
    press("Escape");
    expect(screen.queryByRole("dialog", { name: "Inner" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Outer" })).toBeTruthy();
    expect(document.activeElement).toBe(innerOpener);
  });

  test("a key another control has taken (its default prevented) is left alone", () => {
    render(<Page />);
    openFrom();
    const field = screen.getByRole("textbox", { name: "Field" });
    field.addEventListener("keydown", (event) => event.preventDefault());
    press("Escape");
    press("Tab");
    expect(screen.getByRole("dialog", { name: "Outer" })).toBeTruthy();
    expect(document.activeElement).toBe(field);
  });
});

describe("questions and notices in the program's own boxes", () => {
  test("a question answers true on its button, false on Cancel or Escape; one shows at a time, in order", async () => {
    render(
      <>
        <button type="button">Asker</button>
        <PageDialogs />
      </>,
    );
    screen.getByRole("button", { name: "Asker" }).focus();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    let third!: Promise<boolean>;
    act(() => {
      first = askConfirm({ title: "Disconnect from Vantrel", message: "Continue?", confirmLabel: "Disconnect" });
      second = askConfirm({ title: "Second", message: "Sure?", confirmLabel: "Yes" });
      third = askConfirm({ title: "Third", message: "Really?", confirmLabel: "Yes" });
    });
    const box = await screen.findByRole("alertdialog", { name: "Disconnect from Vantrel" });
    expect(box.textContent).toContain("Continue?");
    expect(screen.queryByRole("alertdialog", { name: "Second" })).toBeNull();
    expect(focused()).toBe("Cancel");
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    await expect(first).resolves.toBe(true);
    await screen.findByRole("alertdialog", { name: "Second" });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await expect(second).resolves.toBe(false);
    await screen.findByRole("alertdialog", { name: "Third" });
    press("Escape");
    await expect(third).resolves.toBe(false);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(focused()).toBe("Asker");
  });

  test("a notice shows its text and settles when closed with OK or Escape", async () => {
    render(<PageDialogs />);
    const closed = vi.fn();
    act(() => {
      void showAlert({ title: "Server Sign-In", message: "Invalid state parameter. Please try again." }).then(closed);
    });
    const box = await screen.findByRole("alertdialog", { name: "Server Sign-In" });
    expect(box.textContent).toContain("Invalid state parameter. Please try again.");
    expect(focused()).toBe("OK");
    press("Escape");
    await vi.waitFor(() => expect(closed).toHaveBeenCalledTimes(1));
    act(() => {
      void showAlert({ title: "Attach Image", message: "Image too large (max 20MB)" }).then(closed);
    });
    fireEvent.click(await screen.findByRole("button", { name: "OK" }));
    await vi.waitFor(() => expect(closed).toHaveBeenCalledTimes(2));
  });
});
