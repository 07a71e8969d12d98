import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { ProjectConnectionScreen } from "../ProjectConnectionScreen";
import { ProjectSwitcher } from "../ProjectSwitcher";
import { PROJECT_SWITCHED_EVENT, useProjectStore } from "@/stores/projects/store";
import type { ProjectRecord } from "@/project-records/types";
import { recordCommits } from "@/test-support/commits";
import { installFakeShell } from "@/native/test/fake-shell";

const tracked = vi.hoisted(() => [] as Array<[string, Record<string, unknown>]>);
vi.mock("@/clients/analytics/analytics", () => ({
  trackEvent: (name: string, properties: Record<string, unknown>) => void tracked.push([name, properties]),
  trackPageView: () => {},
  identifyUser: () => {},
}));

const rec = (name: string, extra: Partial<ProjectRecord> = {}): ProjectRecord => ({
  name,
  path: `/home/u/work/${name}`,
  connectionType: "zandor",
  ...extra,
});

let switched = 0;
const onSwitched = () => switched++;
beforeEach(() => {
  localStorage.clear();
  tracked.length = 0;
  switched = 0;
  window.addEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
  useLumbraStore.setState(initialFields());
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false, recentProjects: [] });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  window.removeEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
  vi.restoreAllMocks();
});

const names = () => screen.queryAllByTestId("recent-project-name").map((e) => e.textContent);

describe("the connection screen", () => {
  test("Recent Projects shows four and View all projects; All Projects shows every match", () => {
    useProjectStore.setState({ recentProjects: ["a", "b", "c", "d", "e", "f"].map((n) => rec(n)) });
    render(<ProjectConnectionScreen />);
    expect(names()).toEqual(["a", "b", "c", "d"]);
    fireEvent.click(screen.getByRole("button", { name: "View all projects" }));
    expect(screen.getByRole("tab", { name: "All Projects" }).getAttribute("aria-selected")).toBe("true");
    expect(names()).toEqual(["a", "b", "c", "d", "e", "f"]);
    expect(screen.queryByRole("button", { name: "View all projects" })).toBeNull();
  });

  test("filter and search narrow the list; the empty texts tell why", async () => {
    const shell = installFakeShell();
    shell.on("get_home_dir", () => ({ ok: "/home/u" }));
    useProjectStore.setState({
      recentProjects: [rec("demo", { lastConnected: new Date(Date.now() - 90 * 60000).toISOString() }), rec("other")],
    });
    render(<ProjectConnectionScreen />);
    const row = screen.getAllByTestId("recent-project")[0];
    // The folder reads relative to the home folder once the shell has named it.
    await waitFor(() => expect(row.textContent).toContain("~/work/demo"));
    shell.remove();
    expect(row.textContent).toContain("1h ago");
    expect(within(row).getAllByText(/^(STDIO|PATH)$/).map((b) => b.textContent)).toEqual(["STDIO", "PATH"]);
    const filterButton = screen.getByTitle("Filter by connection type");
    fireEvent.click(filterButton);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "STDIO" }));
    expect(screen.getByText("No projects match your filters")).toBeTruthy();
    expect(filterButton.className).toContain("btn-primary");
    fireEvent.click(filterButton);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "All" }));
    fireEvent.change(screen.getByPlaceholderText("Search projects..."), { target: { value: "OTH" } });
    expect(names()).toEqual(["other"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove other" }));
    expect(useProjectStore.getState().recentProjects.map((r) => r.name)).toEqual(["demo"]);
    expect(useProjectStore.getState().tabs).toEqual([]);
    expect(screen.getByText("No projects match your filters")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search projects..."), { target: { value: "" } });
    act(() => useProjectStore.getState().removeRecentProject("/home/u/work/demo"));
    expect(screen.getByText("No projects yet")).toBeTruthy();
    expect(screen.getByText('Click "Add Server" to connect your first MCP server')).toBeTruthy();
  });

  test("Ctrl+K focuses the search; signed out it offers Sign In", () => {
    render(<ProjectConnectionScreen />);
    expect(screen.getByText("Ctrl")).toBeTruthy();
    const event = new KeyboardEvent("keydown", { key: "k", ctrlKey: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(screen.getByPlaceholderText("Search projects..."));
    expect(screen.getByRole("button", { name: "Sign In" })).toBeTruthy();
  });

  test("signed in: fetches the organisations and lists them after a disabled first choice", async () => {
    const fetchOrganizations = vi.fn(async () => {});
    useLumbraStore.setState({
      vantrelToken: "t",
      organizations: [{ id: "o1", name: "Engines" }],
      currentOrganizationId: "o1",
      fetchOrganizations,
    });
    render(<ProjectConnectionScreen />);
    await waitFor(() => expect(fetchOrganizations).toHaveBeenCalledTimes(1));
    const options = within(screen.getByLabelText("Organization")).getAllByRole("option") as HTMLOptionElement[];
    expect(options.map((o) => [o.textContent, o.disabled])).toEqual([["Select Organization", true], ["Engines", false]]);
  });

  test("a click on a row opens a tab and connects it; a failure stays on the tab, the recent list unchanged", async () => {
    const demo = rec("demo", { lastConnected: "2025-01-01T00:00:00.000Z" });
    useProjectStore.setState({ recentProjects: [demo] });
    render(<ProjectConnectionScreen />);
    fireEvent.click(screen.getByText("demo"));
    expect(tracked).toEqual([["project_connection_started", { project_name: "demo", project_path: demo.path }]]);
    // Outside the desktop app the client refuses with an error object, whose message is shown.
    await waitFor(() => expect(useProjectStore.getState().tabs[0]?.isConnecting).toBe(false));
    expect(useProjectStore.getState().tabs[0].connectionError).toMatch(/require the desktop app/);
    expect(useProjectStore.getState().recentProjects).toEqual([demo]);
  });
});

describe("the project switcher", () => {
  function withTabs(states: Array<Partial<{ isConnected: boolean; connectionError: string | null }>>) {
    const ids = states.map((state, i) => {
      const id = useProjectStore.getState().addTab(rec(`p${i}`, { connectionType: i === 1 ? "http" : "stdio" }));
      useProjectStore.getState().updateTabConnection(id, state);
      return id;
    });
    return ids;
  }

  test("the trigger shows the active project and the tab count; opening is tracked by view", () => {
    withTabs([{ isConnected: true }, { isConnected: true }]);
    const { rerender } = render(<ProjectSwitcher collapsed={false} openSelectModal={false} onOpenSelectModalHandled={() => {}} />);
    const trigger = screen.getByTestId("switcher-trigger");
    expect(trigger.textContent).toContain("p1");
    expect(trigger.textContent).toContain("2");
    fireEvent.click(trigger);
    expect(screen.getByText("Select Project")).toBeTruthy();
    expect(screen.getByText("Manage your active agent environments")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getAllByPlaceholderText("Search projects...")[0]);
    fireEvent.click(trigger);
    expect(screen.queryByText("Select Project")).toBeNull();
    rerender(<ProjectSwitcher collapsed openSelectModal={false} onOpenSelectModalHandled={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Projects" }));
    expect(tracked).toEqual([
      ["project_selector_opened", { view_type: "expanded" }],
      ["project_selector_opened", { view_type: "collapsed" }],
    ]);
  });

  test("a failed row shows the cause, and the server's last standard-error lines in a block of their own", () => {
    const cause = "Failed to connect to STDIO server after 5 attempts: MCP server process exited (exit status 1)";
    const stderr = "Error: Cannot find module 'left-pad'\n    at resolve (loader:1)";
    withTabs([{ connectionError: `${cause}\nServer's standard error (last lines):\n${stderr}` }]);
    render(<ProjectSwitcher collapsed={false} openSelectModal onOpenSelectModalHandled={() => {}} />);
    const row = screen.getByTestId("switcher-row-error");
    expect(row.firstElementChild?.textContent).toBe(`Error: ${cause}`);
    expect(within(row).getByTestId("server-stderr").textContent).toBe(stderr);
    expect(row.textContent).toContain("Server's standard error (last lines):");
  });

  test("Escape pressed as the window first shows closes it", () => {
    withTabs([{}]);
    // The key goes in at the commit that first writes the window, before the
    // browser gets to run anything queued after it.
    let pressed = false;
    const { wrap } = recordCommits(() => {
      if (pressed || !document.querySelector('[role="dialog"][aria-label="Select Project"]')) return;
      pressed = true;
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    const { rerender } = render(wrap(<ProjectSwitcher collapsed={false} openSelectModal={false} onOpenSelectModalHandled={() => {}} />));
    rerender(wrap(<ProjectSwitcher collapsed={false} openSelectModal onOpenSelectModalHandled={() => {}} />));
    expect(pressed).toBe(true);
    expect(screen.queryByText("Select Project")).toBeNull();
  });

  test("All Projects appears with two connected tabs and announces the switch twice", () => {
    withTabs([{ isConnected: true }, { isConnected: false }]);
    render(<ProjectSwitcher collapsed={false} openSelectModal={false} onOpenSelectModalHandled={() => {}} />);
    fireEvent.click(screen.getByTestId("switcher-trigger"));
    expect(screen.queryByText("Select all projects in workspace")).toBeNull();
    act(() => useProjectStore.getState().updateTabConnection(useProjectStore.getState().tabs[1].id, { isConnected: true }));
    fireEvent.click(screen.getByText("All Projects"));
    expect(switched).toBe(2);
    expect(useProjectStore.getState().isAllMode).toBe(true);
    expect(screen.queryByText("Select Project")).toBeNull();
    expect(screen.getByTestId("switcher-label").textContent).toBe("All Projects");
  });

  test("rows: status, type, error, and search; Escape closes and clears the search", () => {
    withTabs([{ isConnected: true }, { connectionError: "refused" }, {}]);
    const handled = vi.fn();
    const { rerender } = render(<ProjectSwitcher collapsed={false} openSelectModal={false} onOpenSelectModalHandled={handled} />);
    rerender(<ProjectSwitcher collapsed={false} openSelectModal onOpenSelectModalHandled={handled} />);
    expect(handled).toHaveBeenCalledTimes(1);
    const rows = screen.getAllByTestId("switcher-row");
    expect(rows.map((r) => within(r).getAllByRole("button")[0].textContent)).toEqual([
      "p0Connected|STDIO",
      "p1Error: refused",
      "p2Disconnected|STDIO",
    ]);
    expect(within(rows[1]).getByTitle("Retry connection")).toBeTruthy();
    expect(within(rows[0]).getByRole("switch").getAttribute("title")).toBe("Disconnect");
    expect(within(rows[2]).getByRole("switch").getAttribute("title")).toBe("Connect");
    fireEvent.change(screen.getAllByPlaceholderText("Search projects...")[0], { target: { value: "zz" } });
    expect(screen.getByText('No projects match "zz"')).toBeTruthy();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(screen.queryByText("Select Project")).toBeNull();
    fireEvent.click(screen.getByTestId("switcher-trigger"));
    expect((screen.getAllByPlaceholderText("Search projects...")[0] as HTMLInputElement).value).toBe("");
  });

  test("choosing another row makes it active and announces it; Add New Project opens the dialog", async () => {
    const [first] = withTabs([{}, {}]);
    render(<ProjectSwitcher collapsed={false} openSelectModal={false} onOpenSelectModalHandled={() => {}} />);
    fireEvent.click(screen.getByTestId("switcher-trigger"));
    const row = (name: string) => within(screen.getByRole("dialog", { name: "Select Project" })).getByText(name);
    fireEvent.click(row("p0"));
    expect(useProjectStore.getState().activeTabId).toBe(first);
    expect(switched).toBe(1);
    fireEvent.click(screen.getByTestId("switcher-trigger"));
    fireEvent.click(row("p0"));
    expect(screen.queryByText("Select Project")).toBeNull();
    expect(switched).toBe(1);
    fireEvent.click(screen.getByTestId("switcher-trigger"));
    fireEvent.click(screen.getByRole("button", { name: "Add New Project" }));
    expect(await screen.findByRole("dialog", { name: "Add Server" })).toBeTruthy();
    expect(screen.queryByText("Select Project")).toBeNull();
  });
});
