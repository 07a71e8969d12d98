import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useProjectStore } from "@/stores/projects";
import { RECENT_PROJECTS_KEY } from "@/stores/projects/store";
import type { ProjectRecord } from "@/project-records/types";
import { useChatTabStore } from "@/screens/chat/tab-store";
import { useTaskStore } from "@/screens/tasks/store";
import { useTestCasesStore } from "@/screens/test-cases/store";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { StorageFailureNotice } from "@/ui/StorageFailureNotice";
import { resetStorageFailures, storageCause } from "@/ui/storage-writes";
import { THEME_KEY, ThemeProvider, useTheme } from "@/theme/theme";
import { UpdateDialog } from "@/screens/updates/UpdateDialog";
import { UpdatePrompt } from "@/screens/updates/UpdatePrompt";
import { POSTPONE_KEY } from "@/clients/updates/updater";

const record = (name: string): ProjectRecord => ({
  name,
  path: `stdio://${name}`,
  connectionType: "stdio",
  command: "node",
  args: [],
  hasWidgets: false,
  widgetsPort: 0,
  mcpServerPath: "",
  lastConnected: new Date(0).toISOString(),
});

// The browser's answer when the origin's quota is spent or the disk is full.
const quota = () => new DOMException("The quota has been exceeded.", "QuotaExceededError");
let refuse = false;

beforeEach(() => {
  refuse = false;
  vi.spyOn(console, "warn").mockImplementation(() => {});
  localStorage.clear();
  resetStorageFailures();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, recentProjects: [] });
  useTaskStore.setState({ tasksByProject: {} });
  useLumbraStore.setState(initialFields());
  const setItem = localStorage.setItem.bind(localStorage);
  vi.spyOn(localStorage, "setItem").mockImplementation((key: string, value: string) => {
    if (refuse) throw quota();
    setItem(key, value);
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a write of the user's records that the browser refuses", () => {
  test.each<[string, () => void, () => unknown]>([
    ["a recent project", () => useProjectStore.getState().addRecentProject(record("Added")), () => useProjectStore.getState().recentProjects[0]?.name],
    [
      "a task",
      () =>
        useTaskStore.getState().addTask({ taskId: "t1", toolName: "build", toolArguments: {}, status: "working", createdAt: new Date(0).toISOString(), fromChat: false }),
      () => useTaskStore.getState().getAllTasks()[0]?.taskId,
    ],
    ["a chat tab", () => void useChatTabStore.getState().createTab(null, "Kept"), () => useChatTabStore.getState().tabs.at(-1)?.name],
    [
      "a test case",
      () => void useTestCasesStore.getState().addTestCase({ title: "Case", scenario: "", userPrompt: "p", expectedOutput: "", expectedToolCalls: [] }),
      () => useTestCasesStore.getState().testCases.at(-1)?.title,
    ],
    ["a setting", () => useLumbraStore.getState().setGatewayApiKey("key-1"), () => useLumbraStore.getState().gatewayApiKey],
  ])("keeps %s in memory and says why once", (_what, change, held) => {
    render(<StorageFailureNotice />);
    refuse = true;
    expect(() => act(change)).not.toThrow();
    expect(held()).toBeTruthy();
    const notice = screen.getByTestId("storage-failure-notice");
    expect(notice.textContent).toContain("Changes could not be saved");
    expect(notice.textContent).toContain("QuotaExceededError: The quota has been exceeded.");
  });

  test("is shown once: a closed notice stays closed, and the page goes on", () => {
    render(<StorageFailureNotice />);
    refuse = true;
    act(() => useProjectStore.getState().addRecentProject(record("First")));
    expect(screen.getAllByTestId("storage-failure-notice")).toHaveLength(1);
    act(() => useProjectStore.getState().addRecentProject(record("Second")));
    expect(screen.getAllByTestId("storage-failure-notice")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByTestId("storage-failure-notice")).toBeNull();
    act(() => useProjectStore.getState().addRecentProject(record("Third")));
    expect(screen.queryByTestId("storage-failure-notice")).toBeNull();
    expect(useProjectStore.getState().recentProjects.map((r) => r.name)).toEqual(["Third", "Second", "First"]);
    // Nothing reached the storage; once it takes writes again, the next change stores the whole list.
    expect(localStorage.getItem(RECENT_PROJECTS_KEY)).toBeNull();
    refuse = false;
    act(() => useProjectStore.getState().addRecentProject(record("Fourth")));
    expect(JSON.parse(localStorage.getItem(RECENT_PROJECTS_KEY)!).map((r: ProjectRecord) => r.name)).toEqual(["Fourth", "Third", "Second", "First"]);
  });

  test.each([
    [quota(), "QuotaExceededError: The quota has been exceeded."],
    [new DOMException("", "QuotaExceededError"), "QuotaExceededError"],
    [new Error("disk full"), "Error: disk full"],
    ["plain text", "plain text"],
  ])("names its cause: %s", (error, text) => {
    expect(storageCause(error)).toBe(text);
  });
});

describe("the theme choice and the update put-off, while storage refuses writes", () => {
  function ThemeButton() {
    const { theme, toggleTheme } = useTheme();
    return (
      <button type="button" onClick={toggleTheme}>
        {theme}
      </button>
    );
  }

  test("a first theme choice applies and is said", () => {
    render(
      <ThemeProvider>
        <ThemeButton />
        <StorageFailureNotice />
      </ThemeProvider>,
    );
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    refuse = true;
    expect(() => fireEvent.click(screen.getByRole("button", { name: "dark" }))).not.toThrow();
    expect(screen.getByRole("button", { name: "light" })).toBeTruthy();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
    expect(screen.getByTestId("storage-failure-notice").textContent).toContain("QuotaExceededError");
  });

  const offer = { version: "9.9.9", notes: "", releaseUrl: "http://127.0.0.1/release", forceUpdate: false };
  test.each<[string, (onDismiss: () => void) => React.ReactNode]>([
    ["the dialog's Remind Later", (onDismiss) => <UpdateDialog offer={offer} onDismiss={onDismiss} />],
    ["the prompt's Later", (onDismiss) => <UpdatePrompt offer={offer} onUpdate={() => {}} onDismiss={onDismiss} />],
  ])("%s still closes, and the refused put-off is said", (_what, draw) => {
    const onDismiss = vi.fn();
    render(
      <>
        {draw(onDismiss)}
        <StorageFailureNotice />
      </>,
    );
    refuse = true;
    fireEvent.click(screen.getByRole("button", { name: /Later/ }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(POSTPONE_KEY)).toBeNull();
    expect(screen.getByTestId("storage-failure-notice").textContent).toContain("Changes could not be saved");
  });
});
