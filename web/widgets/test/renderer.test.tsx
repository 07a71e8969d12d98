import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { api } from "@/clients/mcp";
import { WidgetErrorBoundary } from "../WidgetErrorBoundary";
import { WidgetRenderer } from "../WidgetRenderer";

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

test("an empty resource and a failed read end in the failure view with the address", async () => {
  vi.spyOn(api, "getResource").mockResolvedValue({ contents: [] });
  render(<WidgetRenderer uri="ui://widget/empty.html" data={{}} />);
  expect(await screen.findByText("Failed to load widget")).toBeTruthy();
  expect(screen.getByText("Widget resource returned no content (URI: ui://widget/empty.html)")).toBeTruthy();
  cleanup();
  const read = vi.spyOn(api, "getResourceFromProject").mockRejectedValue(new Error("Not connected to project: /p"));
  render(<WidgetRenderer uri="ui://widget/x.html" projectPath="/p" />);
  expect(await screen.findByText("Widget resource returned no content (URI: ui://widget/x.html)")).toBeTruthy();
  expect(read).toHaveBeenCalledWith("/p", "ui://widget/x.html");
  expect(console.warn).toHaveBeenCalledWith("[WidgetRenderer] resources/read failed:", expect.any(Error));
});

test("a widget server frame keeps the served sandbox and loads from the port", () => {
  render(<WidgetRenderer uri="ui://widget/weather.html" widgetsPort={5173} />);
  const frame = document.querySelector("iframe")!;
  expect(frame.getAttribute("src")).toBe("http://localhost:5173/weather");
  expect(frame.getAttribute("sandbox")).toBe("allow-scripts allow-same-origin allow-forms");
  expect(screen.getByText("Loading widget...")).toBeTruthy();
});

test("the boundary logs a render failure and shows the fallback", () => {
  const Broken = () => {
    throw new Error("widget exploded");
  };
  render(
    <WidgetErrorBoundary fallback={<p>fallback</p>}>
      <Broken />
    </WidgetErrorBoundary>,
  );
  expect(screen.getByText("fallback")).toBeTruthy();
  expect(console.error).toHaveBeenCalledWith("🚫 Widget error caught by boundary:", "widget exploded", expect.any(String), expect.any(String));
});
