import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import "@/native/shell/core";
import { PROJECT_SWITCHED_EVENT, useTrafficLogStore } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { LogsScreen } from "../LogsScreen";
import { installFakeLogStore, type FakeLogStore } from "./fake-log-store";

let store: FakeLogStore;
beforeEach(() => {
  store = installFakeLogStore();
  useTrafficLogStore.getState().clear();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  store.remove();
  vi.restoreAllMocks();
});

const rows = () => screen.queryAllByTestId("log-row").map((row) => row.textContent ?? "");

describe("logs screen", () => {
  test("HTTP mode: only the Traffic tab, the banner, and no log reads", async () => {
    const id = useProjectStore.getState().addTab({ name: "remote", path: "http://remote", connectionType: "http" });
    useProjectStore.getState().updateTabConnection(id, { isConnected: true });
    const exchange = (projectKey: string) =>
      useTrafficLogStore.getState().addEntry({
        connectionId: "http_1",
        projectName: "remote",
        projectKey,
        transportType: "http",
        requestId: "r1",
        timestamp: new Date().toISOString(),
        direction: "request",
        method: "tools/list",
        params: {},
      });
    exchange("http://remote");
    exchange("stdio://another-tab");
    exchange("stdio://another-tab");
    render(<LogsScreen />);
    expect(screen.getByTestId("traffic-count").textContent).toBe("Traffic: 1");
    expect(screen.getByTestId("shown-count").textContent).toBe("Showing: 1");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Traffic"]);
    expect(screen.getByTestId("http-banner").textContent).toBe(
      "Server logs are not available for HTTP connections. MCP request/response traffic is shown below.",
    );
    expect(screen.queryByTitle("Pause server log streaming")).toBeNull();
    expect(screen.queryByTestId("server-count")).toBeNull();
    expect(rows()).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 700));
    expect(store.reads()).toEqual([]);
  });

  test("lines stream in; project-switched re-reads from 0; clear brings back nothing old", async () => {
    store.push("first line");
    render(<LogsScreen />);
    await waitFor(() => expect(rows().some((r) => r.includes("first line"))).toBe(true));
    store.push("second line");
    await waitFor(() => expect(screen.getByTestId("server-count").textContent).toBe("Server: 2"));
    act(() => {
      window.dispatchEvent(new CustomEvent(PROJECT_SWITCHED_EVENT));
    });
    await waitFor(() => expect(store.reads().filter((n) => n === 0).length).toBeGreaterThanOrEqual(2));
    await waitFor(() => expect(screen.getByTestId("server-count").textContent).toBe("Server: 2"));

    fireEvent.click(screen.getByTitle("Clear all logs"));
    expect(screen.getByText("No logs yet")).toBeTruthy();
    expect(screen.getByText("Logs and traffic will appear here")).toBeTruthy();
    await new Promise((resolve) => setTimeout(resolve, 600));
    expect(rows()).toEqual([]);
    store.push("after clear");
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(rows()[0]).toContain("after clear");
    expect(screen.getByTestId("server-count").textContent).toBe("Server: 1");
  });

  test("a row opens and closes from the keyboard and says whether it is open; Space does not scroll", async () => {
    store.push("keyboard line");
    render(<LogsScreen />);
    await waitFor(() => expect(rows().some((r) => r.includes("keyboard line"))).toBe(true));
    const toggle = screen.getByRole("button", { name: /keyboard line/ });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    fireEvent.keyDown(toggle, { key: "Enter" });
    await waitFor(() => expect(screen.getByTestId("log-row-details")).toBeTruthy());
    expect(screen.getByRole("button", { name: /keyboard line/ }).getAttribute("aria-expanded")).toBe("true");
    const space = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true });
    act(() => {
      screen.getByRole("button", { name: /keyboard line/ }).dispatchEvent(space);
    });
    expect(space.defaultPrevented).toBe(true);
    await waitFor(() => expect(screen.queryByTestId("log-row-details")).toBeNull());
  });

  test("a failed read shows the stream error; pausing stops the reads", async () => {
    store.fail(true);
    render(<LogsScreen />);
    await screen.findByText("Failed to connect to log stream");
    fireEvent.click(screen.getByTitle("Pause server log streaming"));
    expect(screen.getByText("Paused")).toBeTruthy();
    const count = store.reads().length;
    await new Promise((resolve) => setTimeout(resolve, 700));
    expect(store.reads()).toHaveLength(count);
  });
});
