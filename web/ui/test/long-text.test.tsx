import { afterEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { cutText, dedent, sizeText, utf8Length } from "../cut-text";
import { LongText } from "../LongText";

afterEach(cleanup);

describe("descriptions as written", () => {
  test.each([
    ["one line", "Search files", "Search files"],
    ["bullets keep their lines and inner indents", "Use it:\n- first\n  * nested", "Use it:\n- first\n  * nested"],
    // A template literal's margin, and its blank first and last lines.
    ["a margin shared by every line", "\n    Start a search.\n    \n    - files\n      * inner\n  ", "Start a search.\n\n- files\n  * inner"],
    // A note added at run time without the margin keeps its place.
    ["a line with less than the margin", "        Search.\n          - inner\nNote: mounted paths", "Search.\n  - inner\nNote: mounted paths"],
    ["a text that starts right after its quote", "Title\n    - a\n      * b", "Title\n- a\n  * b"],
    ["Windows line ends", "  a\r\n    b", "a\n  b"],
  ])("%s", (_name, text, expected) => {
    expect(dedent(text)).toBe(expected);
  });
});

describe("cut texts", () => {
  test.each([
    ["short", "abc", 5, "abc"],
    ["at the limit", "abcde", 5, "abcde"],
    ["past it", "abcdefg", 5, "abcde…"],
    // "😀" is two code units: a cut through it keeps neither half.
    ["not inside a surrogate pair", "abcd😀e", 5, "abcd…"],
  ])("%s", (_name, text, limit, expected) => {
    expect(cutText(text, limit)).toBe(expected);
  });

  test("sizes in UTF-8 bytes", () => {
    expect(utf8Length("aé€😀")).toBe(1 + 2 + 3 + 4);
    expect([sizeText(812), sizeText(48 * 1024), sizeText(5 * 1024 * 1024)]).toEqual(["812 B", "48.0 KiB", "5.0 MiB"]);
  });
});

describe("a long text shown whole on demand", () => {
  test("a text within the limit is the paragraph alone", () => {
    const { container } = render(<LongText className="note" text="A short description" limit={50} />);
    expect(container.innerHTML).toBe('<p class="note">A short description</p>');
  });

  test("a longer one shows its start until asked, then all of it", () => {
    const text = "x".repeat(120);
    const { container } = render(<LongText text={text} limit={50} />);
    expect(container.textContent).toContain(`${"x".repeat(50)}…`);
    expect(container.textContent).not.toContain("x".repeat(51));
    fireEvent.click(screen.getByRole("button", { name: "Show all (120 B)" }));
    expect(container.querySelector("p")?.textContent).toBe(text);
    fireEvent.click(screen.getByRole("button", { name: "Show less" }));
    expect(container.querySelector("p")?.textContent).toBe(`${"x".repeat(50)}…`);
  });
});
