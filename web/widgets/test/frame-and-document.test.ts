import { describe, expect, test } from "vitest";
import { buildWidgetDocument, POLICY_ELEMENT, resourceTextOf, WIDGET_CSP } from "../document";
import { frameSourceFor, pickWidgetsPort } from "../frame-url";
import { clampHeight, externalUrl, shapeToolResult, widgetContext } from "../protocol";
import { getToolTaskSupport, getToolWidgetUri } from "../templates";

describe("frame address", () => {
  test.each([
    ["ui://widget/weather.html", 5173, { kind: "server", url: "http://localhost:5173/weather" }],
    ["/widgets/chart", 5173, { kind: "server", url: "http://localhost:5173/chart" }],
    ["/chart.html", 5173, { kind: "server", url: "http://localhost:5173/chart.html" }],
    ["ui://widget/nested/x.html.html", 4000, { kind: "server", url: "http://localhost:4000/nested/x.html" }],
    // with a widget server every address goes to it, a web one too
    ["https://example.test/w", 5173, { kind: "server", url: "http://localhost:5173/https://example.test/w" }],
    ["https://example.test/w", null, { kind: "web", url: "https://example.test/w" }],
    ["http://127.0.0.1:9/w", null, { kind: "web", url: "http://127.0.0.1:9/w" }],
    ["ui://widget/weather.html", null, { kind: "resource" }],
    ["/widgets/chart", null, { kind: "resource" }],
    ["fixture://card", null, { kind: "resource" }],
  ])("%s with port %s", (uri, port, expected) => {
    expect(frameSourceFor(uri, port)).toEqual(expected);
  });

  test.each([
    [{ input: 4100, projectPath: "/p", projectPort: 4200, activePort: 4300, stored: "4400" }, 4100],
    [{ input: 0, projectPath: "/p", projectPort: 4200, stored: "4400" }, 4200],
    // a named project without a port means no port, whatever is stored
    [{ projectPath: "/p", projectPort: null, activePort: 4300, stored: "4400" }, null],
    [{ activePort: 4300, stored: "4400" }, 4300],
    [{ activePort: null, stored: "4400" }, 4400],
    [{ stored: "0" }, null],
    [{ stored: "-5" }, null],
    [{ stored: "abc" }, null],
    [{}, null],
  ])("port from %j is %s", (sources, expected) => {
    expect(pickWidgetsPort(sources)).toBe(expected);
  });
});

describe("widget document", () => {
  const data = { data: { city: "Oslo" }, _meta: { source: "t" } };
  const scriptStart = "<script>(function(){var root";

  test("a whole document gets the policy after <head> and the script before </head>", () => {
    const out = buildWidgetDocument("<!DOCTYPE html><html><head><title>t</title></head><body>x</body></html>", data, "light");
    expect(out.startsWith(`<!DOCTYPE html><html><head>${POLICY_ELEMENT}<title>t</title>${scriptStart}`)).toBe(true);
    expect(out.endsWith("</script></head><body>x</body></html>")).toBe(true);
    expect(out).toContain('toolOutput:{"city":"Oslo"}');
    expect(out).toContain('toolResponseMetadata:{"source":"t"}');
    expect(out).toContain('var theme="light"');
  });

  test.each([
    ["upper-case DOCTYPE", "<!DOCTYPE HTML><HTML><head></head><body></body></HTML>", true, "head"],
    ["lower-case doctype", "<!doctype html><html><head></head></html>", true, "head"],
    ["only </head>", "<html><meta charset=utf-8></head><body>y</body></html>", false, "head"],
    ["only </body>", "<html><body><p>z</p></body></html>", false, "body"],
    ["neither", "<html><p>w</p></html>", false, "front"],
  ])("%s", (_name, text, policy, where) => {
    const out = buildWidgetDocument(text, {});
    expect(out.includes(WIDGET_CSP)).toBe(policy);
    const script = out.indexOf(scriptStart);
    expect(script).toBeGreaterThanOrEqual(0);
    const after = out.slice(out.indexOf("</script>", script) + "</script>".length);
    if (where === "head") expect(after.startsWith("</head>")).toBe(true);
    if (where === "body") expect(after.startsWith("</body>")).toBe(true);
    if (where === "front") expect(script).toBe(0);
    // the original text is all still there, in order
    expect(out.replace(POLICY_ELEMENT, "").replace(/<script>[\s\S]*?<\/script>/, "")).toBe(text);
  });

  test("a fragment is wrapped line by line with the raw data and no theme or callTool", () => {
    const out = buildWidgetDocument("<div id=w></div>", { data: { n: 1 } });
    const lines = out.split("\n");
    expect(lines.slice(0, 6)).toEqual([
      "<!DOCTYPE html>",
      "<html>",
      "<head>",
      POLICY_ELEMENT,
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    ]);
    expect(lines[6]).toBe("<style>html, body { margin: 0; padding: 0; background: transparent; }");
    expect(lines.slice(-3)).toEqual(["<div id=w></div>", "</body>", "</html>"]);
    expect(out).toContain('window.openai = {toolOutput: {"data":{"n":1}}};');
    expect(out).not.toContain("callTool");
    expect(out).not.toContain('classList.add("dark")');
  });

  test("data cannot close the script element", () => {
    const out = buildWidgetDocument("<html><head></head></html>", { data: { t: "</script><img src=x onerror=alert(1)>" } });
    expect(out.match(/<\/script>/g)).toHaveLength(1);
  });

  test.each([
    [{ contents: [{ text: "<p>a</p>" }] }, "<p>a</p>"],
    [{ contents: [{ blob: "PHA+" }] }, "PHA+"],
    [[{ text: "list" }], "list"],
    [{ text: "own" }, "own"],
    [{ contents: [] }, null],
    [{ contents: [{ text: "" }] }, null],
    [null, null],
  ])("resource text of %j", (answer, expected) => {
    expect(resourceTextOf(answer)).toBe(expected);
  });
});

describe("protocol rules", () => {
  test.each([
    [30, false, 50],
    [5000, false, 2000],
    [100, true, 84],
    [60, true, 50],
    [5000, true, 2000],
    [640, false, 640],
    [0, false, null],
    [-3, false, null],
    ["200", false, null],
  ])("a resize of %s (widget server %s) gives %s", (height, fromServer, expected) => {
    expect(clampHeight(height, fromServer)).toBe(expected);
  });

  test("callTool shaping", () => {
    expect(shapeToolResult({ content: [{ type: "text", text: '{"success":true,"data":{"x":1}}' }] })).toEqual({
      result: '{"success":true,"data":{"x":1}}',
      structuredContent: { x: 1 },
    });
    expect(shapeToolResult({ content: [{ type: "text", text: "done" }] })).toEqual({
      result: "done",
      structuredContent: { content: "done" },
    });
    expect(shapeToolResult({ content: [{ type: "text", text: "[1,2]" }] }).structuredContent).toEqual([1, 2]);
    const image = { content: [{ type: "image", data: "AA==" }] };
    expect(shapeToolResult(image)).toEqual({ result: JSON.stringify(image), structuredContent: image });
  });

  test("the context has no maxHeight and reports the device", () => {
    const context = widgetContext({ a: 1 }, "light", { width: 800, hover: true, touch: false });
    expect("maxHeight" in context).toBe(false);
    expect(context).toMatchObject({
      toolOutput: { a: 1 },
      theme: "light",
      locale: "en-US",
      userAgent: { device: { type: "tablet" }, capabilities: { hover: true, touch: false } },
      displayMode: "inline",
    });
    expect(widgetContext(null, "dark", { width: 768, hover: false, touch: true }).userAgent.device.type).toBe("mobile");
    expect(widgetContext(null, "dark", { width: 1025, hover: false, touch: true, language: "nb-NO" })).toMatchObject({
      userAgent: { device: { type: "desktop" } },
      locale: "nb-NO",
    });
  });

  test.each([
    [{ href: "https://example.test/a" }, "https://example.test/a"],
    [{ href: "http://127.0.0.1:8/" }, "http://127.0.0.1:8/"],
    [{ href: "javascript:alert(1)" }, null],
    [{ href: "file:///etc/passwd" }, null],
    [{ href: "app://localhost/settings" }, null],
    [{ href: "not a url" }, null],
    ["https://example.test", null],
  ])("openExternal %j", (arg, expected) => {
    expect(externalUrl(arg)).toBe(expected);
  });

  test("template and task support lookups", () => {
    expect(getToolWidgetUri({ _meta: { ui: { resourceUri: 42 }, "openai/outputTemplate": "ui://widget/a.html" } })).toBe(
      "ui://widget/a.html",
    );
    expect(getToolWidgetUri({ _meta: { ui: { resourceUri: "ui://widget/b.html" }, "ui/template": "c" } })).toBe("ui://widget/b.html");
    expect(getToolWidgetUri({ _meta: { "ui/template": "c" }, widget: { route: "/widgets/d" } })).toBe("c");
    expect(getToolWidgetUri({ widget: { route: "/widgets/d" }, outputTemplate: "e" })).toBe("/widgets/d");
    expect(getToolWidgetUri({ outputTemplate: "e" })).toBe("e");
    expect(getToolWidgetUri({ name: "plain" })).toBeUndefined();
    expect(getToolWidgetUri(null)).toBeUndefined();
    expect(getToolTaskSupport({ execution: { taskSupport: "required" } })).toBe("required");
    expect(getToolTaskSupport({})).toBe("forbidden");
  });
});
