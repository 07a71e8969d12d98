import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { HotReloadHandler, reloader } from "../HotReloadHandler";
import { useReloadNoticeStore, type ReloadNotification } from "../reloader";

const notice = (over: Partial<ReloadNotification>): ReloadNotification => ({
  id: "n",
  projectPath: "/p",
  projectName: "proj",
  changedFiles: [],
  timestamp: 1,
  status: "pending",
  ...over,
});

beforeEach(() => {
  useReloadNoticeStore.setState({ notices: [] });
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it("draws nothing without notices, and one card per notice with its title and file line", () => {
  const { container } = render(<HotReloadHandler />);
  expect(container.innerHTML).toBe("");
  act(() =>
    useReloadNoticeStore.setState({
      notices: [
        notice({ id: "a", projectPath: "/a", changedFiles: ["/home/dev/proj/src/tools/weather.ts"] }),
        notice({ id: "b", projectPath: "/b", status: "reloading", changedFiles: ["x", "y", "z"] }),
        notice({ id: "c", projectPath: "/c", status: "success" }),
        notice({ id: "d", projectPath: "/d", status: "error", error: "boom" }),
      ],
    }),
  );
  const cards = [...container.querySelectorAll("[data-notice-status]")];
  expect(cards.map((c) => c.querySelector(".font-medium")!.textContent)).toEqual([
    "Files Changed",
    "Reloading...",
    "Reloaded",
    "Reload Failed",
  ]);
  expect(cards[0].textContent).toContain("weather.ts");
  expect(cards[1].textContent).toContain("3 files changed");
  expect(cards[2].querySelectorAll(".truncate")).toHaveLength(0);
  expect(cards[3].textContent).toContain("boom");

  const retry = vi.spyOn(reloader, "retryReload").mockResolvedValue();
  fireEvent.click(screen.getByText("Retry"));
  expect(retry).toHaveBeenCalledWith(expect.objectContaining({ id: "d" }));
  fireEvent.click(screen.getAllByLabelText("Dismiss")[0]);
  expect(useReloadNoticeStore.getState().notices.map((n) => n.id)).toEqual(["b", "c", "d"]);
});

it("a failure card names the server's error line and the failure's first line; it goes when the project connects again", async () => {
  const { useProjectStore } = await import("@/stores/projects/store");
  const tab = useProjectStore.getState().addTab({ name: "proj", path: "/p" });
  try {
    render(<HotReloadHandler />);
    act(() =>
      useReloadNoticeStore.setState({
        notices: [
          notice({
            status: "error",
            error: "Failed to initialize MCP connection after 5 attempts: exited\nline two of the cause",
            serverError: "SyntaxError: /p/src/index.ts: ';' expected.",
          }),
        ],
      }),
    );
    const card = document.querySelector('[data-notice-status="error"]')!;
    expect(card.querySelector('[data-testid="reload-server-error"]')!.textContent).toBe("SyntaxError: /p/src/index.ts: ';' expected.");
    expect(card.textContent).toContain("Failed to initialize MCP connection after 5 attempts: exited");
    expect(card.textContent).not.toContain("line two");
    act(() => useProjectStore.getState().updateTabConnection(tab, { isConnected: true }));
    expect(useReloadNoticeStore.getState().notices).toEqual([]);
  } finally {
    useProjectStore.getState().removeTab(tab);
  }
});
