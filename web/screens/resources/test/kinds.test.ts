import { describe, expect, test } from "vitest";
import { highlightLines, type Token } from "../highlight";
import {
  buildResourceList,
  contentTextOf,
  fillTemplate,
  filterResources,
  languageOf,
  placeholdersOf,
  readsOnSelect,
  templateComplete,
  typeBadge,
  WIDGET_MIME,
} from "../kinds";

describe("type badge", () => {
  test.each<[{ name?: string; uri?: string; mimeType?: string }, string]>([
    [{ name: "a", mimeType: "application/json" }, "JSON"],
    [{ name: "a.md", mimeType: "text/csv" }, "CSV"],
    [{ name: "a", mimeType: "text/yaml" }, "YAML"],
    [{ name: "a", mimeType: "application/x-yaml" }, "YAML"],
    [{ name: "data.json", mimeType: "text/plain" }, "JSON"],
    [{ name: "t.csv" }, "CSV"],
    [{ name: "c.yml" }, "YAML"],
    [{ name: "c.yaml", mimeType: "text/plain" }, "YAML"],
    [{ name: "README.md", mimeType: "text/markdown" }, "MD"],
    // without a name the URI's ending counts; with one, only the name's
    [{ uri: "file:///x/data.json" }, "JSON"],
    [{ name: "data", uri: "file:///x/data.json", mimeType: "text/plain" }, "PLAIN"],
    [{ name: "api", mimeType: "application/vnd.api+json" }, "VND.API"],
    [{ name: "Weather", mimeType: WIDGET_MIME }, "ZANDOR-WIDGET"],
    [{ name: "weather.json", mimeType: WIDGET_MIME }, "JSON"],
    [{ name: "x" }, "FILE"],
    [{ name: "x", mimeType: "odd" }, "FILE"],
  ])("%j -> %s", (item, badge) => {
    expect(typeBadge(item)).toBe(badge);
  });
});

describe("URI templates", () => {
  test("placeholders in order, each name once", () => {
    expect(placeholdersOf("file:///{dir}/{name}")).toEqual(["dir", "name"]);
    expect(placeholdersOf("x://{a}/{b c}/{a}")).toEqual(["a", "b c"]);
    expect(placeholdersOf("x://plain/{}")).toEqual([]);
  });

  test.each<[string, Record<string, string>, string]>([
    ["file:///{dir}/{name}", { dir: "a", name: "b" }, "file:///a/b"],
    ["x://{a}/{a}", { a: "1" }, "x://1/{a}"],
    ["x://{q}", { q: "$&$1$$" }, "x://$&$1$$"],
    ["x://{q}", { q: "{q}" }, "x://{q}"],
    ["x://{a}/{b}", { a: "{b}", b: "2" }, "x://2/{b}"],
  ])("%s filled with %j", (uri, values, filled) => {
    expect(fillTemplate(uri, values)).toBe(filled);
  });

  test("fetching waits for every placeholder", () => {
    expect(templateComplete("f:///{dir}/{name}", { dir: "a", name: "" })).toBe(false);
    expect(templateComplete("f:///{dir}/{name}", { dir: "a" })).toBe(false);
    expect(templateComplete("f:///{dir}/{name}", { dir: "a", name: "b" })).toBe(true);
  });
});

describe("content shaping", () => {
  test.each<[unknown, string]>([
    [{ contents: [{ text: "hello" }, { text: "second" }] }, "hello"],
    [{ contents: [{ text: { a: 1 } }] }, '{\n  "a": 1\n}'],
    [{ contents: [{ text: 42 }] }, "42"],
    [{ contents: [{ text: null, blob: "AAEC" }] }, "[Binary Data (Base64)]\n\nAAEC"],
    [{ contents: [{ blob: "AAEC" }] }, "[Binary Data (Base64)]\n\nAAEC"],
    [{ contents: [{ uri: "x" }] }, "No text or blob content provided by server"],
    [{ contents: [] }, "Server returned empty or invalid content structure"],
    [{ contents: "nope" }, "Server returned empty or invalid content structure"],
    [{}, "Server returned empty or invalid content structure"],
    [null, "Server returned empty or invalid content structure"],
  ])("%j", (result, shown) => {
    expect(contentTextOf(result)).toBe(shown);
  });

  test("a text that cannot be JSON falls back to its plain form", () => {
    expect(contentTextOf({ contents: [{ text: 10n }] })).toBe("10");
  });

  test.each([
    ["application/json", "json"],
    ["application/vnd.api+json", "json"],
    ["text/yaml", "yaml"],
    ["text/plain", "text"],
    [undefined, "text"],
  ])("language of %s is %s", (mime, language) => {
    expect(languageOf(mime)).toBe(language);
  });
});

describe("listed items", () => {
  const resources = [
    { name: "Config", uri: "config://app", mimeType: "application/json" },
    { name: "Weather", uri: "ui://widget/weather.html" },
  ];
  const widgets = [
    { name: "Weather widget", uri: "ui://widget/weather.html", description: "w", examples: [], projectId: "/p", projectName: "p" },
    { name: "Chart", uri: "ui://widget/chart.html", description: "c", examples: [], projectId: "/p", projectName: "p", widgetsPort: 3001 },
  ];

  test("resources first, then examples not already listed, as widget items", () => {
    const items = buildResourceList(resources, widgets);
    expect(items.map((i) => i.uri)).toEqual(["config://app", "ui://widget/weather.html", "ui://widget/chart.html"]);
    expect(items[1]).toBe(resources[1]);
    expect(items[2]).toEqual({
      name: "Chart",
      uri: "ui://widget/chart.html",
      description: "c",
      mimeType: WIDGET_MIME,
      projectId: "/p",
      projectName: "p",
      widgetsPort: 3001,
    });
  });

  test("search by name or URI, regardless of case", () => {
    const items = buildResourceList(resources, widgets);
    expect(filterResources(items, "CONFIG").map((i) => i.uri)).toEqual(["config://app"]);
    expect(filterResources(items, "widget/").length).toBe(2);
    expect(filterResources(items, "").length).toBe(3);
  });

  test("only a plain URI without an example is read on selection", () => {
    expect(readsOnSelect("config://app", widgets)).toBe(true);
    expect(readsOnSelect("ui://widget/weather.html", widgets)).toBe(false);
    expect(readsOnSelect("file:///{dir}", widgets)).toBe(false);
  });
});

describe("highlighting", () => {
  const kinds = (lines: Token[][]) => lines.map((line) => line.filter((t) => t.kind !== null).map((t) => `${t.kind}:${t.text}`));

  test("lines keep their text and get numbered one per line", () => {
    const code = '{\n  "a": "b",\n\n  "n": -1.5e3\n}';
    const lines = highlightLines(code, "json");
    expect(lines.map((line) => line.map((t) => t.text).join(""))).toEqual(code.split("\n"));
    expect(kinds(lines)[1]).toEqual(["property:\"a\"", "punctuation::", 'string:"b"', "punctuation:,"]);
    expect(kinds(lines)[3]).toContain("number:-1.5e3");
    expect(highlightLines("a\nb", "text")).toEqual([[{ kind: null, text: "a" }], [{ kind: null, text: "b" }]]);
  });

  test("yaml: keys, values and comments; a # inside a word is text", () => {
    const lines = kinds(highlightLines("name: demo # the name\nurl: http://x/#top\nlist:\n  - true", "yaml"));
    expect(lines[0]).toEqual(["property:name", "punctuation::", "comment:# the name"]);
    expect(lines[1].some((t) => t.startsWith("comment"))).toBe(false);
    expect(lines[3]).toEqual(["punctuation:  -", "keyword:true"]);
  });
});
