import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { api, PROJECT_SWITCHED_EVENT, type HealthReport } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { HealthScreen } from "../HealthScreen";

beforeEach(() => {
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("health screen", () => {
  test("no connected project: nothing loads, unknown with 0 checks", async () => {
    const getHealth = vi.spyOn(api, "getHealth");
    render(<HealthScreen />);
    expect(screen.getByTestId("overall-status").textContent).toBe("Unknown");
    expect(screen.getByText("0 health checks configured")).toBeTruthy();
    expect(screen.getByText("No health checks configured")).toBeTruthy();
    expect(screen.getByText("Add health checks using the @HealthCheck decorator")).toBeTruthy();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(getHealth).not.toHaveBeenCalled();
  });

  test("shows the active connection's checks; Refresh twice quickly loads once", async () => {
    const id = useProjectStore.getState().addTab({ name: "alpha", path: "/p/alpha" });
    useProjectStore.getState().updateTabConnection(id, { isConnected: true });
    let release: (report: HealthReport) => void = () => {};
    const getHealth = vi.spyOn(api, "getHealth").mockResolvedValueOnce({
      checks: [
        { name: "database", status: "up", message: "ok", details: { latency: 4 }, timestamp: "2026-03-02T09:05:07.000Z" },
        { name: "cache", status: "degraded" },
      ],
    });
    render(<HealthScreen />);
    await screen.findByText("Database");
    expect(screen.getByTestId("overall-status").textContent).toBe("Degraded");
    expect(screen.getByText("2 health checks configured")).toBeTruthy();
    expect(screen.getByText("latency:")).toBeTruthy();
    expect(screen.getByText(/^Last check: /)).toBeTruthy();

    getHealth.mockImplementation(() => new Promise<HealthReport>((resolve) => (release = resolve)));
    fireEvent.click(screen.getByText("Refresh"));
    fireEvent.click(screen.getByText("Refresh"));
    expect(getHealth).toHaveBeenCalledTimes(2);
    release({ checks: [{ name: "database", status: "down" }] });
    await waitFor(() => expect(screen.getByTestId("overall-status").textContent).toBe("Unhealthy"));
  });

  test("all-projects mode: per-project cards, a failing project is unknown", async () => {
    const a = useProjectStore.getState().addTab({ name: "alpha", path: "/p/alpha" });
    const b = useProjectStore.getState().addTab({ name: "beta", path: "/p/beta" });
    useProjectStore.getState().updateTabConnection(a, { isConnected: true });
    useProjectStore.getState().updateTabConnection(b, { isConnected: true });
    useProjectStore.setState({ isAllMode: true });
    vi.spyOn(api, "getHealthForProject").mockImplementation(async (key) => {
      if (key === "/p/alpha") throw new Error("gone");
      return { checks: [{ name: "disk", status: "up" }] };
    });
    render(<HealthScreen />);
    await screen.findByText("Per-Project Health Status");
    const cards = screen.getAllByTestId("project-health").map((card) => card.textContent ?? "");
    expect(cards[0]).toContain("alpha");
    expect(cards[0]).toContain("unknown");
    expect(cards[0]).toContain("0 checks");
    expect(cards[1]).toContain("healthy");
    expect(cards[1]).toContain("1 check");
    expect(screen.getByTestId("overall-status").textContent).toBe("Healthy");
  });

  test("reloads every 30 s while connected and 500 ms after project-switched", async () => {
    vi.useFakeTimers();
    try {
      const id = useProjectStore.getState().addTab({ name: "alpha", path: "/p/alpha" });
      useProjectStore.getState().updateTabConnection(id, { isConnected: true });
      const getHealth = vi.spyOn(api, "getHealth").mockResolvedValue({ checks: [{ name: "db", status: "up" }] });
      render(<HealthScreen />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(getHealth).toHaveBeenCalledTimes(1);
      await act(() => vi.advanceTimersByTimeAsync(29999));
      expect(getHealth).toHaveBeenCalledTimes(1);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(getHealth).toHaveBeenCalledTimes(2);
      act(() => {
        window.dispatchEvent(new CustomEvent(PROJECT_SWITCHED_EVENT));
      });
      await act(() => vi.advanceTimersByTimeAsync(499));
      expect(getHealth).toHaveBeenCalledTimes(2);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(getHealth).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });
});
