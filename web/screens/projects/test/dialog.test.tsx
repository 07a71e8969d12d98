import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { startStandIn, type StandInHandle } from "../../../../tests/fixtures/cloud/spawn-stand-in.mjs";
import { AddServerDialog, DIALOG_TABS } from "../AddServerDialog";
import { loadMarketplace } from "../marketplace";
import { useProjectStore } from "@/stores/projects/store";
import type { ProjectRecord } from "@/project-records/types";

const rec = (name: string, extra: Partial<ProjectRecord> = {}): ProjectRecord => ({ name, path: `/p/${name}`, ...extra });

let shell: FakeShell | null = null;
beforeEach(() => {
  localStorage.clear();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false, recentProjects: [] });
});
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = null;
});

function open(props: Partial<Parameters<typeof AddServerDialog>[0]> = {}) {
  const onClose = vi.fn();
  const onConnect = vi.fn();
  render(<AddServerDialog onClose={onClose} onConnect={onConnect} {...props} />);
  return { onClose, onConnect, tab: (name: string) => fireEvent.click(screen.getByRole("tab", { name })) };
}

describe("the dialog", () => {
  test("four tabs in order, Recent first; a click outside closes, a click inside and onConnect do not", () => {
    useProjectStore.setState({ recentProjects: [rec("a")] });
    const { onClose, onConnect } = open();
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([...DIALOG_TABS]);
    expect(DIALOG_TABS).toEqual(["Recent", "Zandor Project", "Other Project", "Marketplace"]);
    expect(screen.getByRole("tab", { name: "Recent" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("dialog"));
    fireEvent.click(screen.getByText("a"));
    expect(onConnect).toHaveBeenCalledWith(rec("a"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("add-server-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  test("Recent hides projects open in a tab; remove only drops the entry", () => {
    const open1 = rec("open", { connectionType: "http", path: "http://open" });
    useProjectStore.setState({ recentProjects: [rec("new", { lastConnected: "2025-01-31T12:34:56.789Z" }), open1, rec("old", { connectionType: "stdio" })] });
    useProjectStore.getState().addTab(open1);
    const { onConnect } = open();
    const rows = screen.getAllByTestId("dialog-recent-row");
    expect(rows.map((r) => within(r).getAllByRole("button")[0].textContent)).toEqual([
      `newZANDOR${new Date("2025-01-31T12:34:56.789Z").toLocaleDateString()}`,
      "oldSTDIO",
    ]);
    expect(rows.map((r) => within(r).getAllByRole("button")[0].querySelector("svg")?.classList[1])).toEqual(["lucide-package", "lucide-terminal"]);
    fireEvent.click(within(rows[1]).getByTitle("Remove from recent"));
    expect(useProjectStore.getState().recentProjects.map((r) => r.name)).toEqual(["new", "open"]);
    expect(onConnect).not.toHaveBeenCalled();
    fireEvent.click(within(screen.getByTestId("dialog-recent-row")).getByTitle("Remove from recent"));
    expect(screen.getByText("No recent projects")).toBeTruthy();
    expect(screen.getByText("Projects you connect to will appear here")).toBeTruthy();
  });

  test("Other Project hands over what was typed, and keeps it while another tab is shown", () => {
    const { onConnect, tab } = open();
    tab("Other Project");
    const add = () => screen.getByRole("button", { name: "Add Server" }) as HTMLButtonElement;
    expect(add().disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("e.g. My Custom Server"), { target: { value: " Fixture " } });
    fireEvent.change(screen.getByPlaceholderText("uvx mcp-server-name"), { target: { value: "node  server.mjs --quiet" } });
    fireEvent.click(screen.getByRole("button", { name: /Environment Variables/ }));
    fireEvent.click(screen.getByRole("button", { name: "Add Variable" }));
    fireEvent.change(screen.getByPlaceholderText("KEY"), { target: { value: "MODE" } });
    fireEvent.change(screen.getByPlaceholderText("value"), { target: { value: "test" } });
    tab("Recent");
    tab("Other Project");
    expect(screen.getByRole("button", { name: /Environment Variables/ }).textContent).toContain("1");
    fireEvent.click(add());
    expect(onConnect.mock.calls[0][0]).toMatchObject({
      name: "Fixture",
      path: "stdio://Fixture",
      connectionType: "stdio",
      command: "node",
      args: ["server.mjs", "--quiet"],
      env: { MODE: "test" },
    });

    fireEvent.change(screen.getByRole("combobox"), { target: { value: "http" } });
    expect((add() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("http://localhost:8080/mcp"), { target: { value: "http://127.0.0.1:1/mcp" } });
    fireEvent.click(screen.getByRole("button", { name: /Authentication/ }));
    fireEvent.click(screen.getByLabelText("Bearer Token"));
    expect(screen.getByRole("button", { name: /Authentication/ }).textContent).toContain("Bearer Token");
    fireEvent.change(screen.getByPlaceholderText("Enter bearer token..."), { target: { value: "secret" } });
    fireEvent.click(add());
    expect(onConnect.mock.calls[1][0]).toMatchObject({
      path: "http://Fixture",
      connectionType: "http",
      url: "http://127.0.0.1:1/mcp",
      headers: { Authorization: "Bearer secret" },
    });
  });
});

describe("the Zandor Project tab", () => {
  const listing = (path: string) => ({
    current_path: path,
    parent_path: path === "/" ? null : "/",
    contents: [
      { name: "notes.txt", path: `${path}/notes.txt`, is_dir: false, is_zandor_project: false },
      { name: "zeta", path: `${path}/zeta`, is_dir: true, is_zandor_project: false },
      { name: "app", path: `${path}/app`, is_dir: true, is_zandor_project: true },
    ],
  });

  test("browses the home folder, folders first; a project is selected and opened; a folder opens", async () => {
    shell = installFakeShell();
    shell.on("get_home_dir", () => ({ ok: "/home/u" }));
    shell.on("browse_directory", ({ path }) => ({ ok: listing(String(path)) }));
    const { onConnect, tab } = open();
    tab("Zandor Project");
    await waitFor(() => expect(screen.getByTestId("browse-path").textContent).toBe("/home/u"));
    const entries = screen.getAllByTestId("browse-entry");
    expect(entries.map((e) => [e.querySelector("svg")?.classList[1], e.textContent])).toEqual([
      ["lucide-folder", "appFerrowyn"],
      ["lucide-folder", "zeta"],
      ["lucide-file", "notes.txt"],
    ]);
    const openButton = screen.getByRole("button", { name: "Open Project" }) as HTMLButtonElement;
    expect(openButton.disabled).toBe(true);
    fireEvent.click(screen.getByText("notes.txt"));
    expect(shell.calls.filter((c) => c.cmd === "browse_directory")).toHaveLength(1);
    fireEvent.click(screen.getByText("app"));
    expect(openButton.disabled).toBe(false);
    fireEvent.click(openButton);
    expect(onConnect.mock.calls[0][0]).toMatchObject({
      name: "app",
      path: "/home/u/app",
      hasWidgets: false,
      widgetsPort: 3001,
      mcpServerPath: "/home/u/app",
      connectionType: "zandor",
    });
    fireEvent.click(screen.getByText("zeta"));
    await waitFor(() => expect(screen.getByTestId("browse-path").textContent).toBe("/home/u/zeta"));
  });

  test("quick places: only those that are there; one gone since shows why, by name, and keeps the listing", async () => {
    shell = installFakeShell();
    let documents = true;
    const home = () => ({
      current_path: "/home/u",
      parent_path: "/home",
      contents: [
        { name: "work", path: "/home/u/work", is_dir: true, is_zandor_project: false },
        { name: "Desktop", path: "/home/u/Desktop", is_dir: false, is_zandor_project: false },
        ...(documents ? [{ name: "Documents", path: "/home/u/Documents", is_dir: true, is_zandor_project: false }] : []),
      ],
    });
    shell.on("get_home_dir", () => ({ ok: "/home/u" }));
    shell.on("browse_directory", ({ path }) => {
      if (path === "/home/u") return { ok: home() };
      if (path === "/home/u/work") return { ok: listing("/home/u/work") };
      return { err: `Directory does not exist: ${path}` };
    });
    const { tab } = open();
    tab("Zandor Project");
    const places = () => screen.getAllByTitle(/^~/).map((b) => b.textContent);
    // A file named like a place is not one.
    await waitFor(() => expect(places()).toEqual(["Home", "Work", "Documents"]));
    fireEvent.click(screen.getByTitle("~/work"));
    await waitFor(() => expect(screen.getByTestId("browse-path").textContent).toBe("/home/u/work"));
    documents = false;
    fireEvent.click(screen.getByTitle("~/Documents"));
    await waitFor(() => expect(screen.getByTestId("place-error").textContent).toBe("Documents: Directory does not exist: /home/u/Documents"));
    expect(screen.getByTestId("browse-path").textContent).toBe("/home/u/work");
    expect(screen.getAllByTestId("browse-entry")).toHaveLength(3);
    await waitFor(() => expect(places()).toEqual(["Home", "Work"]));
    fireEvent.click(screen.getByText("zeta"));
    await waitFor(() => expect(screen.queryByTestId("place-error")).toBeNull());
  });

  test("without a home folder it browses /; a rejected listing shows the fixed text", async () => {
    shell = installFakeShell();
    shell.on("get_home_dir", () => ({ err: "Could not find home directory" }));
    shell.on("browse_directory", ({ path }) => (path === "/" ? { ok: listing("/") } : { err: `Directory does not exist: ${path}` }));
    const { tab } = open();
    tab("Zandor Project");
    await waitFor(() => expect(screen.getByTestId("browse-path").textContent).toBe("/"));
    expect(screen.queryByRole("button", { name: "Go up" })).toBeNull();
    fireEvent.click(screen.getByText("zeta"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Failed to browse directory"));
    expect(screen.queryAllByTestId("browse-entry")).toHaveLength(0);
  });

  test("outside the desktop app nothing is browsed", () => {
    const { tab } = open();
    tab("Zandor Project");
    expect(screen.getByText("Empty directory")).toBeTruthy();
    expect(screen.getByTestId("browse-path").textContent).toBe("~");
  });
});

describe("the Marketplace tab, against the local stand-in", () => {
  let stand: StandInHandle;
  beforeAll(async () => {
    stand = await startStandIn("marketplace");
  });
  afterAll(async () => {
    await stand?.stop();
  });

  test("lists, searches, marks servers that cannot run, and asks for the variables", async () => {
    await stand.reset();
    const { onConnect, tab } = open({ loadMarketplace: () => loadMarketplace(stand.origin) });
    tab("Marketplace");
    await waitFor(() => expect(screen.getAllByTestId("marketplace-entry")).toHaveLength(6));
    const notRunnable = screen.getAllByTestId("marketplace-entry").filter((e) => e.textContent!.includes("Not runnable"));
    expect(notRunnable.map((e) => e.textContent!.replace("Not runnable", "").split("A listing")[0].split("No installations")[0])).toEqual([
      "Docs Only",
      "Bare Entry",
    ]);
    fireEvent.click(screen.getByText("Docs Only"));
    expect(screen.queryByTestId("marketplace-footer")).toBeNull();

    fireEvent.change(screen.getByPlaceholderText("Search MCP servers..."), { target: { value: " FORECAST " } });
    expect(screen.getAllByTestId("marketplace-entry")).toHaveLength(1);
    fireEvent.click(screen.getByText("Weather Forecasts"));
    const footer = screen.getByTestId("marketplace-footer");
    expect(footer.textContent).toContain("Weather Forecasts — Command: npx -y @demo/weather-mcp");
    expect(footer.textContent).toContain("This server requires 2 environment variable(s). You will be prompted next.");
    fireEvent.click(within(footer).getByRole("button", { name: "Add Server" }));
    expect(onConnect).not.toHaveBeenCalled();
    expect(screen.getByText("Environment variables for Weather Forecasts")).toBeTruthy();
    expect(screen.getByPlaceholderText("wk_123")).toBeTruthy();
    expect(screen.getByText("— Weather service key")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("eu-west"), { target: { value: "eu" } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(onConnect.mock.calls[0][0]).toMatchObject({
      name: "Weather Forecasts",
      path: "stdio://Weather Forecasts",
      connectionType: "stdio",
      command: "npx",
      args: ["-y", "@demo/weather-mcp"],
      env: { API_KEY: "", REGION: "eu" },
    });

    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    fireEvent.change(screen.getByPlaceholderText("Search MCP servers..."), { target: { value: "named" } });
    fireEvent.click(screen.getByText("Named Files"));
    fireEvent.click(within(screen.getByTestId("marketplace-footer")).getByRole("button", { name: "Add Server" }));
    expect(onConnect.mock.calls[1][0]).toMatchObject({ name: "Named Files", command: "docker", args: ["run", "-i", "demo/files"] });
    expect("env" in onConnect.mock.calls[1][0]).toBe(false);
    fireEvent.change(screen.getByPlaceholderText("Search MCP servers..."), { target: { value: "nothing like it" } });
    expect(screen.getByText("No servers found")).toBeTruthy();
  });

  test("a 503 shows the status and the hint, and entering again loads again", async () => {
    await stand.reset();
    await stand.state({ unavailable: true });
    const { tab } = open({ loadMarketplace: () => loadMarketplace(stand.origin) });
    vi.spyOn(console, "error").mockImplementation(() => {});
    tab("Marketplace");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(
      "Failed to load marketplace: 503Check your connection and try again.",
    ));
    await stand.state({ unavailable: false });
    tab("Recent");
    tab("Marketplace");
    await waitFor(() => expect(screen.getAllByTestId("marketplace-entry")).toHaveLength(6));
  });
});
