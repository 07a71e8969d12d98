import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useProjectStore } from "@/stores/projects";
import { RECENT_PROJECTS_KEY } from "@/stores/projects/store";
import type { ProjectRecord } from "@/project-records/types";
import { useChatTabStore } from "@/screens/chat/tab-store";
import { useTaskStore } from "@/screens/tasks/store";
import { useTestCasesStore } from "@/screens/test-cases/store";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { StorageFailureNotice } from "@/ui/StorageFailureNotice";
import { LOW_SPACE_BYTES, resetStorageFailures, SPACE_CHECK_INTERVAL_MS, SPACE_RECHECK_MS, storageCause, storageFailure } from "@/ui/storage-writes";
import { THEME_KEY, ThemeProvider, useTheme } from "@/theme/theme";
import { UpdateDialog } from "@/screens/updates/UpdateDialog";
import { UpdatePrompt } from "@/screens/updates/UpdatePrompt";
import { POSTPONE_KEY } from "@/clients/updates/updater";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";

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

// In the desktop app a full disk under the web view's data takes a write
// without refusing it; the page learns of it from the disk's free space.
describe("a full disk under the web view's storage", () => {
  let shell: FakeShell;
  let available = 0;
  const folder = "/home/u/.local/share/com.ferrowyn.lumbra/webview";
  const spaceChecks = () => shell.calls.filter((c) => c.cmd === "web_storage_space").length;
  // Lets the page's look at the disk run to its answer (the stand-in relay
  // answers on a timer of its own, which the fake clock sets 1 ms ahead).
  const flush = async () => {
    for (let i = 0; i < 3; i++) await act(() => vi.advanceTimersByTimeAsync(1));
  };
  const later = async (ms: number) => {
    await act(() => vi.advanceTimersByTimeAsync(ms));
    await flush();
  };

  // The bridge loads its module on first use; loaded here, a call takes turns only.
  beforeAll(() => import("@/native/shell/core"));
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    shell = installFakeShell();
    available = 0;
    shell.on("web_storage_space", () => ({ ok: { folder, availableBytes: available } }));
  });
  afterEach(async () => {
    resetStorageFailures();
    await flush();
    shell.remove();
    vi.useRealTimers();
  });

  test("is said with its folder and space left, asked again until there is room, then what was written meanwhile is written again", async () => {
    render(<StorageFailureNotice />);
    // What the web view does on a full disk: takes the write without a word, and drops it.
    const setItem = vi.mocked(localStorage.setItem);
    const keep = setItem.getMockImplementation()!;
    setItem.mockImplementation((key, value) => {
      if (available >= LOW_SPACE_BYTES) keep(key, value);
    });
    localStorage.clear();
    act(() => useProjectStore.getState().addRecentProject(record("While Full")));
    await flush();
    expect(spaceChecks()).toBe(1);
    const notice = screen.getByTestId("storage-failure-notice");
    expect(notice.textContent).toContain("Changes could not be saved");
    expect(notice.textContent).toContain(`The disk holding ${folder} is full: 0 B left.`);
    expect(notice.textContent).toContain("free some space while this window is open and it is saved again");

    // Further writes wait for the next look at the disk; it is asked again on its own.
    act(() => useProjectStore.getState().addRecentProject(record("Also While Full")));
    act(() => useTaskStore.getState().addTask({ taskId: "t1", toolName: "build", toolArguments: {}, status: "working", createdAt: new Date(0).toISOString(), fromChat: false }));
    await flush();
    expect(spaceChecks()).toBe(1);
    await later(SPACE_RECHECK_MS);
    expect(spaceChecks()).toBe(2);
    expect(screen.getAllByTestId("storage-failure-notice")).toHaveLength(1);
    expect(localStorage.getItem(RECENT_PROJECTS_KEY)).toBeNull();

    // Room again: the page's own values are written, each removed first (a
    // value the web view still held would be taken as no change), and the notice closes.
    available = LOW_SPACE_BYTES;
    const removeItem = vi.spyOn(localStorage, "removeItem");
    await later(SPACE_RECHECK_MS);
    expect(spaceChecks()).toBe(3);
    expect(JSON.parse(localStorage.getItem(RECENT_PROJECTS_KEY)!).map((r: ProjectRecord) => r.name)).toEqual(["Also While Full", "While Full"]);
    expect(localStorage.getItem("quillory-tasks")).toContain('"t1"');
    expect(removeItem.mock.calls.map(([key]) => key).sort()).toEqual(["quillory-tasks", RECENT_PROJECTS_KEY]);
    expect(screen.queryByTestId("storage-failure-notice")).toBeNull();

    // One more look confirms them; then nothing is asked while nothing is written.
    await later(SPACE_CHECK_INTERVAL_MS);
    expect(spaceChecks()).toBe(4);
    await later(SPACE_RECHECK_MS * 3);
    expect(spaceChecks()).toBe(4);
    removeItem.mockClear();
    // A later full disk is told again, and only what was written since is written again.
    available = 10;
    act(() => useProjectStore.getState().addRecentProject(record("Full Again")));
    await flush();
    expect(screen.getByTestId("storage-failure-notice").textContent).toContain("is full: 10 B left.");
    available = LOW_SPACE_BYTES * 2;
    await later(SPACE_RECHECK_MS);
    expect(removeItem.mock.calls.map(([key]) => key)).toEqual([RECENT_PROJECTS_KEY]);
    expect(JSON.parse(localStorage.getItem(RECENT_PROJECTS_KEY)!)[0].name).toBe("Full Again");
  });

  test("is asked at most once in its interval however many writes come, and the last write of a burst is still asked for", async () => {
    available = LOW_SPACE_BYTES * 4;
    for (let i = 0; i < 20; i++) act(() => useProjectStore.getState().addRecentProject(record(`Burst ${i}`)));
    await flush();
    expect(spaceChecks()).toBe(1);
    act(() => useProjectStore.getState().addRecentProject(record("Late")));
    await later(SPACE_CHECK_INTERVAL_MS / 2);
    expect(spaceChecks()).toBe(1);
    available = 0;
    await later(SPACE_CHECK_INTERVAL_MS / 2);
    expect(spaceChecks()).toBe(2);
    expect(storageFailure()?.cause).toContain("is full: 0 B left.");
  });
});
