import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { parseInline, parseLine, splitFences, tokenizeCode } from "../markdown";
import { CodeBlock } from "../CodeBlock";

afterEach(cleanup);

describe("fences", () => {
  test.each([
    ["language and line break", "a\n```js\nconst x = 1;\n```\nb", [{ kind: "text", text: "a\n" }, { kind: "code", language: "js", code: "const x = 1;" }, { kind: "text", text: "\nb" }]],
    ["language without a line break", "```python print(1)```", [{ kind: "code", language: "python", code: "print(1)" }]],
    ["no language is text", "```\n  x  \n```", [{ kind: "code", language: "text", code: "x" }]],
    ["shortest match", "```a\n1```mid```b\n2```", [{ kind: "code", language: "a", code: "1" }, { kind: "text", text: "mid" }, { kind: "code", language: "b", code: "2" }]],
    ["an unclosed fence stays text", "x ```js\ny", [{ kind: "text", text: "x ```js\ny" }]],
  ])("%s", (_n, input, parts) => {
    expect(splitFences(input)).toEqual(parts);
  });
});

const claimed = (code: string, language: string) =>
  tokenizeCode(code, language).filter((t) => t.kind !== null).map((t) => [t.kind, t.text]);

describe("colouring claims characters in order", () => {
  test.each([
    ["a line comment with quotes is grey whole", 'x = 1 // say "hi"', "js", [["number", "1"], ["comment", '// say "hi"']]],
    ["a string elsewhere is green", 'let s = "<b>&"', "javascript", [["keyword", "let"], ["string", '"<b>&"']]],
    ["// inside a string is claimed first by the comment", 'f("http://x")', "js", [["comment", '//x")']]],
    ["# to the end of line in every language", "const c = '#fff'", "js", [["keyword", "const"], ["comment", "#fff'"]]],
    ["block comment", "/* a 1 */ 2", "ts", [["comment", "/* a 1 */"], ["number", "2"]]],
    ["python True is a keyword, true is not", "True or true", "python", [["keyword", "True"]]],
    ["typescript adds its words", "interface A {}", "typescript", [["keyword", "interface"]]],
    ["json has no keywords", '{"a": true, "n": 1.5}', "json", [["string", '"a"'], ["string", '"n"'], ["number", "1.5"]]],
    ["unknown languages use the javascript words", "return x1 + 2", "Rust", [["keyword", "return"], ["number", "2"]]],
    ["escapes stay inside the string", String.raw`'it\'s' 3`, "js", [["string", String.raw`'it\'s'`], ["number", "3"]]],
  ])("%s", (_n, code, language, expected) => {
    expect(claimed(code, language)).toEqual(expected);
  });

  test("the code is shown as text, never read as markup", () => {
    const { container } = render(<CodeBlock content={'```html\n<img src=x onerror="alert(1)">\n```'} />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("pre")?.textContent).toBe('<img src=x onerror="alert(1)">');
    const green = [...container.querySelectorAll('[data-token="string"]')].map((e) => (e as HTMLElement).style.color);
    expect(green).toEqual(["#22c55e"]);
  });
});

describe("lines", () => {
  test.each([
    ["### Three", { kind: "heading", level: 3, text: "Three" }],
    ["## Two", { kind: "heading", level: 2, text: "Two" }],
    ["# One", { kind: "heading", level: 1, text: "One" }],
    ["#NoSpace", { kind: "paragraph", text: "#NoSpace" }],
    ["> quoted *x*", { kind: "quote", text: "quoted *x*" }],
    ["  ---  ", { kind: "rule" }],
    ["***", { kind: "rule" }],
    ["- item", { kind: "bullet", indent: 0, text: "item" }],
    ["    * deep", { kind: "bullet", indent: 32, text: "deep" }],
    ["  12. twelfth", { kind: "numbered", indent: 16, number: "12", text: "twelfth" }],
    ["   ", { kind: "gap" }],
    ["**bold line**", { kind: "paragraph", text: "**bold line**" }],
  ])("%j", (line, parsed) => {
    expect(parseLine(line)).toEqual(parsed);
  });
});

describe("inline formatting", () => {
  test.each([
    ["`a*b*` then", [{ kind: "code", text: "a*b*" }, { kind: "text", text: " then" }]],
    ["**bold** and *it*", [{ kind: "bold", text: "bold" }, { kind: "text", text: " and " }, { kind: "italic", text: "it" }]],
    ["__b__ _i_", [{ kind: "bold", text: "b" }, { kind: "text", text: " " }, { kind: "italic", text: "i" }]],
    ["a * b", [{ kind: "text", text: "a * b" }]],
    ["snake_case_word", [{ kind: "text", text: "snake" }, { kind: "italic", text: "case" }, { kind: "text", text: "word" }]],
    ["[site](https://example.test/a)", [{ kind: "link", text: "site", href: "https://example.test/a" }]],
    ["[x](mailto:a@b.test)", [{ kind: "text", text: "x" }]],
    ["[broken", [{ kind: "text", text: "[broken" }]],
  ])("%j", (text, pieces) => {
    expect(parseInline(text)).toEqual(pieces);
  });

  test("links open a new window without opener or referrer; script links are text", () => {
    const { container } = render(<CodeBlock content={"- [ok](https://example.test) [bad](javascript:alert(1))"} />);
    const links = container.querySelectorAll("a");
    expect(links.length).toBe(1);
    expect(links[0].getAttribute("target")).toBe("_blank");
    expect(links[0].getAttribute("rel")).toBe("noopener noreferrer");
    expect(container.textContent).toContain("bad");
  });

  test("headings and quotes are not formatted; items are, with their indent", () => {
    const { container } = render(<CodeBlock content={"# **h**\n> *q*\n    - **b**"} />);
    expect(container.querySelector("h1")?.textContent).toBe("**h**");
    expect(container.querySelector("blockquote")?.textContent).toBe("*q*");
    const item = container.querySelector('[data-line="bullet"]') as HTMLElement;
    expect(item.style.marginLeft).toBe("32px");
    expect(item.querySelector("strong")?.textContent).toBe("b");
  });
});

describe("CodeBlock", () => {
  test.each([[""], [null], [42], [undefined]])("renders nothing for %j", (content) => {
    const { container } = render(<CodeBlock content={content} />);
    expect(container.innerHTML).toBe("");
  });

  test("Copy copies the trimmed code and marks that block only for 2000 ms", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<CodeBlock content={"```js\n  let a = 1;  \n```\n```py\nx\n```"} />);
    const buttons = screen.getAllByRole("button", { name: "Copy" });
    await act(async () => {
      fireEvent.click(buttons[0]);
    });
    expect(writeText).toHaveBeenCalledWith("let a = 1;");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Copied!", "Copy"]);
    expect(screen.getAllByRole("button")[0].querySelector("svg")).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Copy", "Copy"]);
    vi.useRealTimers();
  });

  test("a refused clipboard is logged", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn().mockRejectedValue(new Error("denied")) }, configurable: true });
    render(<CodeBlock content={"```\nx\n```"} />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    });
    expect(error.mock.calls[0][0]).toBe("Failed to copy code:");
    expect(screen.getByRole("button").textContent).toBe("Copy");
    error.mockRestore();
  });
});
