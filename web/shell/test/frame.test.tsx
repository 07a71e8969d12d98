import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { EnlargeModal } from "../EnlargeModal";
import { ScreenBoundary } from "../ErrorPage";
import { SPLASH_KEY, SPLASH_LINES, SplashScreen } from "../SplashScreen";
import { ThemeProvider, useTheme } from "@/theme/theme";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  useLumbraStore.setState(initialFields());
});

describe("splash", () => {
  test("cycles its lines, fades at 1200 ms, leaves at 1700 ms and marks the session", () => {
    vi.useFakeTimers();
    render(<SplashScreen />);
    const line = () => screen.getByTestId("splash-line").textContent;
    expect(line()).toBe(SPLASH_LINES[0]);
    act(() => void vi.advanceTimersByTime(800));
    expect(line()).toBe(SPLASH_LINES[1]);
    expect(screen.getByTestId("splash").style.opacity).toBe("1");
    act(() => void vi.advanceTimersByTime(400));
    expect(screen.getByTestId("splash").style.opacity).toBe("0");
    expect(sessionStorage.getItem(SPLASH_KEY)).toBeNull();
    act(() => void vi.advanceTimersByTime(500));
    expect(screen.queryByTestId("splash")).toBeNull();
    expect(sessionStorage.getItem(SPLASH_KEY)).toBe("true");
  });

  test("leaving before 1200 ms cancels it and sets no flag; a set flag shows nothing", () => {
    vi.useFakeTimers();
    const { unmount } = render(<SplashScreen />);
    act(() => void vi.advanceTimersByTime(1100));
    unmount();
    act(() => void vi.advanceTimersByTime(5000));
    expect(sessionStorage.getItem(SPLASH_KEY)).toBeNull();
    sessionStorage.setItem(SPLASH_KEY, "true");
    render(<SplashScreen />);
    expect(screen.queryByTestId("splash")).toBeNull();
  });
});

describe("enlarge panel", () => {
  const open = (item: Record<string, unknown>) => act(() => useLumbraStore.getState().openEnlargeModal("resource", item));

  test("an item without uri has no preview", () => {
    render(<EnlargeModal />);
    expect(screen.queryByTestId("enlarge-panel")).toBeNull();
    open({ name: "Card" });
    expect(screen.getByText("Card")).toBeTruthy();
    expect(screen.getByText("Component Preview")).toBeTruthy();
    expect(screen.getByText("No description available")).toBeTruthy();
    expect(screen.getByText("No visual widget available")).toBeTruthy();
    expect(screen.getByText("Preview data is missing")).toBeTruthy();
    expect(document.querySelector("[data-widget-uri]")).toBeNull();
  });

  test("a uri without example data previews with an empty object; with data the widget gets it", () => {
    render(<EnlargeModal />);
    open({ name: "Map", uri: "ui://map", description: "A map" });
    let widget = document.querySelector("[data-widget-uri]") as HTMLElement;
    expect(screen.getByText("Preview")).toBeTruthy();
    expect(screen.getByText("A map")).toBeTruthy();
    expect([widget.dataset.widgetUri, widget.dataset.widgetData, widget.className]).toEqual([
      "ui://map", "{}", "w-full widget-in-chat widget-expanded",
    ]);
    open({ name: "Map", uri: "ui://map", data: { city: "Oslo" } });
    widget = document.querySelector("[data-widget-uri]") as HTMLElement;
    expect(JSON.parse(widget.dataset.widgetData!)).toEqual({ city: "Oslo" });
  });

  test("a click inside the panel keeps it; the backdrop and Close close it", () => {
    render(<EnlargeModal />);
    open({ name: "X" });
    fireEvent.click(screen.getByTestId("enlarge-panel"));
    expect(useLumbraStore.getState().enlargeModal.open).toBe(true);
    fireEvent.click(screen.getByTestId("enlarge-backdrop"));
    expect(useLumbraStore.getState().enlargeModal).toEqual({ open: false, type: null, item: null });
    open({ name: "X" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByTestId("enlarge-panel")).toBeNull();
  });
});

describe("error page", () => {
  test("a failing screen shows its message; Try Again renders it afresh", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    function Screen() {
      if (fail) throw new Error("tools list broke");
      return <p>recovered</p>;
    }
    render(
      <ScreenBoundary>
        <Screen />
      </ScreenBoundary>,
    );
    expect(screen.getByText("Error")).toBeTruthy();
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("tools list broke")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(screen.getByText("recovered")).toBeTruthy();
  });

  test("a thrown non-error shows the general text", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Screen(): never {
      throw "plain";
    }
    render(
      <ScreenBoundary>
        <Screen />
      </ScreenBoundary>,
    );
    expect(screen.getByText("An unexpected error occurred")).toBeTruthy();
  });
});

describe("theme", () => {
  function Probe() {
    const { theme, toggleTheme, setTheme } = useTheme();
    const [n, setN] = useState(0);
    return (
      <>
        <span data-testid="theme">{theme}</span>
        <button onClick={() => { toggleTheme(); setN(n + 1); }}>toggle</button>
        <button onClick={() => setTheme("dark")}>dark</button>
      </>
    );
  }

  test.each([["blue", "dark"], ["light", "light"], [null, "dark"]])("stored %s reads as %s", (stored, expected) => {
    if (stored) localStorage.setItem("theme", stored);
    render(<ThemeProvider><Probe /></ThemeProvider>);
    expect(screen.getByTestId("theme").textContent).toBe(expected);
    expect(document.documentElement.classList.contains("dark")).toBe(expected === "dark");
    expect(document.documentElement.style.colorScheme).toBe(expected);
  });

  test("toggling stores the choice and applies it", () => {
    render(<ThemeProvider><Probe /></ThemeProvider>);
    fireEvent.click(screen.getByText("toggle"));
    expect(localStorage.getItem("theme")).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    fireEvent.click(screen.getByText("dark"));
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  test("outside the provider it throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useTheme must be used within ThemeProvider");
  });
});
