import { afterEach, expect, test } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { VirtualRows } from "../VirtualRows";

afterEach(cleanup);

const names = Array.from({ length: 5000 }, (_, i) => `row ${i}`);

function List({ items }: { items: string[] }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={scrollRef} style={{ overflow: "auto" }}>
      <VirtualRows
        items={items}
        scrollRef={scrollRef}
        estimateSize={40}
        itemKey={(name) => name}
        renderRow={(name, _i, rowProps) => (
          <li {...rowProps} data-row={name}>
            {name}
          </li>
        )}
      />
    </div>
  );
}

// A container with no layout (hidden, or a document without one) still draws
// only a window's worth, never the whole list.
test("only a window of a long list is in the document, and a filter brings far rows in", async () => {
  const { container, rerender } = render(<List items={names} />);
  const drawn = container.querySelectorAll("[data-row]").length;
  expect(drawn).toBeGreaterThan(5);
  expect(drawn).toBeLessThan(100);
  expect(screen.queryByText("row 4999")).toBeNull();

  rerender(<List items={names.filter((n) => n.endsWith("4999"))} />);
  expect(screen.getByText("row 4999")).toBeTruthy();
  expect(container.querySelectorAll("[data-row]").length).toBe(1);
});
