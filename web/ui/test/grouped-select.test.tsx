import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { GroupedSelect, type GroupedSelectGroup } from "../GroupedSelect";

afterEach(cleanup);

const groups: GroupedSelectGroup[] = [
  { label: "Premium Models", options: [{ id: "a/one", label: "One", subLabel: "Maker A" }] },
  { label: "Free Models", options: [{ id: "b/two", label: "Two", badge: "Free" }] },
];

function Harness({ placement, onChange }: { placement?: "top" | "bottom"; onChange?: (id: string) => void }) {
  const [value, setValue] = useState("");
  return (
    <div data-testid="scroller" style={{ overflow: "auto" }}>
      <GroupedSelect
        value={value}
        groups={groups}
        placement={placement}
        onChange={(id) => {
          setValue(id);
          onChange?.(id);
        }}
      />
      <p data-testid="outside">elsewhere</p>
    </div>
  );
}

/** Puts the trigger at a given place; happy-dom has no layout of its own. */
function placeTrigger(top: number, left = 40, width = 200, height = 36) {
  const trigger = screen.getByTestId("grouped-select-trigger");
  vi.spyOn(trigger, "getBoundingClientRect").mockReturnValue({
    top, left, width, height, bottom: top + height, right: left + width, x: left, y: top, toJSON: () => ({}),
  } as DOMRect);
}

const list = () => screen.queryByTestId("grouped-select-list") as HTMLElement | null;

describe("GroupedSelect", () => {
  test("shows the placeholder, then the chosen option; outside presses close it", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    expect(screen.getByTestId("grouped-select-trigger").textContent).toContain("Select an option");
    placeTrigger(100);
    fireEvent.click(screen.getByTestId("grouped-select-trigger"));
    expect(list()?.parentElement).toBe(document.body);
    expect([...list()!.querySelectorAll("[data-group-label]")].map((e) => e.textContent)).toEqual(["Premium Models", "Free Models"]);
    fireEvent.mouseDown(list()!);
    expect(list()).not.toBeNull();
    fireEvent.click(screen.getByRole("option", { name: /Two/ }));
    expect(onChange).toHaveBeenCalledWith("b/two");
    expect(list()).toBeNull();
    expect(screen.getByTestId("grouped-select-trigger").textContent).toContain("Two");
    expect(screen.getByTestId("grouped-select-trigger").textContent).toContain("Free");
    fireEvent.click(screen.getByTestId("grouped-select-trigger"));
    expect(screen.getByRole("option", { name: /Two/ }).getAttribute("aria-selected")).toBe("true");
    fireEvent.mouseDown(screen.getByTestId("outside"));
    expect(list()).toBeNull();
  });

  test("below the trigger by default: 8 px gap, its width, layer 9999, at most 320 px", () => {
    render(<Harness />);
    placeTrigger(100);
    fireEvent.click(screen.getByTestId("grouped-select-trigger"));
    const style = list()!.style;
    expect([style.position, style.top, style.left, style.width, style.zIndex, style.maxHeight, style.bottom]).toEqual([
      "fixed", "144px", "40px", "200px", "9999", "320px", "",
    ]);
  });

  test("with placement top it opens upwards and follows its trigger on any scroll and on resize", () => {
    render(<Harness placement="top" />);
    placeTrigger(700);
    fireEvent.click(screen.getByTestId("grouped-select-trigger"));
    const height = window.innerHeight;
    expect(list()!.style.bottom).toBe(`${height - 700 + 8}px`);
    expect(list()!.style.top).toBe("");
    placeTrigger(500);
    act(() => {
      screen.getByTestId("scroller").dispatchEvent(new Event("scroll"));
    });
    expect(list()!.style.bottom).toBe(`${height - 500 + 8}px`);
    placeTrigger(300, 10);
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect([list()!.style.bottom, list()!.style.left]).toEqual([`${height - 300 + 8}px`, "10px"]);
  });
});
