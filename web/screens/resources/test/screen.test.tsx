import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { api, PROJECT_SWITCHED_EVENT } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { EnlargeModal } from "@/shell/EnlargeModal";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { ResourcesScreen } from "../ResourcesScreen";

const tracked = vi.hoisted(() => [] as Array<[string, unknown]>);
vi.mock("@/clients/analytics", async (original) => ({
  ...(await original<typeof import("@/clients/analytics")>()),
  trackEvent: (name: string, properties: unknown) => void tracked.push([name, properties]),
}));

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const config = { name: "config.json", uri: "config://app", mimeType: "application/json" };
const template = { name: "file", uri: "file:///{dir}/{name}", mimeType: "text/plain" };
const shared = { name: "Weather", uri: "ui://widget/weather.html", mimeType: "text/html" };
const weatherExample = {
  name: "Weather widget",
  uri: "ui://widget/weather.html",
  description: "Shows the forecast",
  examples: [
    { name: "Sunny", data: { sky: "sun" } },
    { name: "Rainy", data: { sky: "rain" } },
  ],
  projectId: "/p",
  projectName: "p",
  widgetsPort: 5173,
};

let tabId: string;
beforeEach(() => {
  tracked.length = 0;
  useLumbraStore.setState(initialFields());
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  tabId = useProjectStore.getState().addTab({ name: "p", path: "/p", connectionType: "stdio" });
  useProjectStore.getState().updateTabConnection(tabId, { isConnected: true });
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const row = (uri: string) => document.querySelector(`[data-resource="${uri}"]`) as HTMLElement;

describe("resources screen", () => {
  test("the first item is read at once and shown with line numbers", async () => {
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [config, template] });
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [] });
    const read = vi.spyOn(api, "getResource").mockResolvedValue({ contents: [{ text: { a: 1 } }] });
    render(<ResourcesScreen />);
    await waitFor(() => expect(screen.getByTestId("resource-code").getAttribute("data-language")).toBe("json"));
    expect(read).toHaveBeenCalledWith("config://app", "/p");
    expect(screen.getByTestId("resource-count").textContent).toBe("2 ITEMS");
    expect([...document.querySelectorAll("[data-line-number]")].map((n) => n.textContent)).toEqual(["1", "2", "3"]);
    expect(within(row("file:///{dir}/{name}")).getByTestId("arg-count").textContent).toBe("res • 2 args");
  });

  test("a template is filled from its form; the button waits for every value", async () => {
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [template] });
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [] });
    const read = vi.spyOn(api, "getResource").mockResolvedValue({ contents: [{ text: "file body" }] });
    render(<ResourcesScreen />);
    await screen.findByText("No content or preview available");
    expect(read).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText(/Arguments Configuration/));
    const dir = screen.getByPlaceholderText("set dir...");
    fireEvent.change(dir, { target: { value: "a" } });
    const fetch = screen.getByText("Fetch Resource") as HTMLButtonElement;
    expect(fetch.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("set name..."), { target: { value: "$&" } });
    expect(fetch.disabled).toBe(false);
    fireEvent.click(fetch);
    await screen.findByText("file body");
    expect(read).toHaveBeenCalledWith("file:///a/$&", "/p");
  });

  test("a template fetched from its form while another resource is shown is shown under its own name and filled URI, its error too", async () => {
    const blob = { name: "Dynamic Blob", uri: "demo://resource/dynamic/blob/{resourceId}", mimeType: "application/octet-stream" };
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [config, blob] });
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [] });
    const read = vi.spyOn(api, "getResource").mockImplementation(async (uri: string) => {
      if (uri === "config://app") return { contents: [{ text: "{}" }] };
      if (uri.endsWith("/7")) return { contents: [{ blob: "QUJD" }] };
      throw new Error(`Resource ${uri} not found`);
    });
    render(<ResourcesScreen />);
    await waitFor(() => expect(screen.getByTestId("detail-name").textContent).toBe("config.json"));
    // The form opens by its expander alone: the config stays selected until the fetch.
    fireEvent.click(within(row(blob.uri)).getByText(/Arguments Configuration/));
    const id = screen.getByPlaceholderText("set resourceid...");
    const header = () => [screen.getByTestId("detail-name").textContent, screen.getByTestId("detail-uri").textContent];
    fireEvent.change(id, { target: { value: "7" } });
    fireEvent.click(screen.getByText("Fetch Resource"));
    await waitFor(() => expect(screen.getByTestId("resource-code").textContent).toContain("QUJD"));
    expect(header()).toEqual(["Dynamic Blob", "demo://resource/dynamic/blob/7"]);
    expect(read).toHaveBeenLastCalledWith("demo://resource/dynamic/blob/7", "/p");

    fireEvent.click(within(row("config://app")).getByText("config.json"));
    await waitFor(() => expect(header()).toEqual(["config.json", "config://app"]));
    fireEvent.change(screen.getByPlaceholderText("set resourceid..."), { target: { value: "x" } });
    fireEvent.click(screen.getByText("Fetch Resource"));
    await waitFor(() => expect(screen.getByTestId("resource-code").textContent).toContain("Error loading content: Resource demo://resource/dynamic/blob/x not found"));
    expect(header()).toEqual(["Dynamic Blob", "demo://resource/dynamic/blob/x"]);
  });

  test("an example that shares a resource's URI is listed once and previewed, never read", async () => {
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [shared] });
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [weatherExample] });
    const read = vi.spyOn(api, "getResource").mockResolvedValue({ contents: [{ text: "<html></html>" }] });
    render(<ResourcesScreen />);
    await waitFor(() => expect(screen.getByTestId("resource-count").textContent).toBe("1 ITEMS"));
    fireEvent.click(within(row("ui://widget/weather.html")).getByText("Weather"));
    await screen.findByText("Select Preview Case");
    expect(read).not.toHaveBeenCalled();
    expect(screen.getByText("Shows the forecast")).toBeTruthy();
    expect(document.querySelector("iframe")?.getAttribute("src")).toBe("http://localhost:5173/weather");
    fireEvent.click(screen.getByText("Rainy"));
    expect(screen.getByText("Rainy").className).toContain("btn-primary");
  });

  test("in all-projects mode an item is read from its own project", async () => {
    const other = useProjectStore.getState().addTab({ name: "q", path: "/q" });
    useProjectStore.getState().updateTabConnection(other, { isConnected: true });
    useProjectStore.getState().setActiveTab(tabId);
    act(() => useProjectStore.getState().setAllMode(true));
    vi.spyOn(api, "getResourcesFromAllProjects").mockResolvedValue({
      resources: [
        { ...config, projectId: "/p", projectName: "p" },
        { name: "notes.md", uri: "notes://q", projectId: "/q", projectName: "q" },
      ],
    });
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [] });
    const fromProject = vi.spyOn(api, "getResourceFromProject").mockResolvedValue({ contents: [{ blob: "AAEC" }] });
    const fromActive = vi.spyOn(api, "getResource");
    render(<ResourcesScreen />);
    await waitFor(() => expect(fromProject).toHaveBeenCalledWith("/p", "config://app"));
    fireEvent.click(within(row("notes://q")).getByText("notes.md"));
    await waitFor(() => expect(fromProject).toHaveBeenLastCalledWith("/q", "notes://q"));
    expect(fromActive).not.toHaveBeenCalled();
    expect(within(row("notes://q")).getByText("q")).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("resource-code").textContent).toContain("[Binary Data (Base64)]"));
  });

  test("a tab that loses its connection shows none of its old resources, nor the other tab's examples", async () => {
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [config] });
    const examples = vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [] });
    vi.spyOn(api, "getResource").mockResolvedValue({ contents: [{ text: "body" }] });
    render(<ResourcesScreen />);
    await waitFor(() => expect(screen.getByTestId("resource-code").textContent).toContain("body"));
    expect(examples).toHaveBeenCalledWith("/p");
    act(() => useProjectStore.getState().updateTabConnection(tabId, { isConnected: false }));
    expect(screen.getByText("No resources available")).toBeTruthy();
    expect(screen.getByText("No Resource Selected")).toBeTruthy();
    expect(screen.queryByTestId("resource-code")).toBeNull();
  });

  test("a failed read shows its message; project-switched empties the lists and reloads them", async () => {
    const list = vi.spyOn(api, "getResources").mockResolvedValue({ resources: [config] });
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [] });
    vi.spyOn(api, "getResource").mockRejectedValue("Connection not found: c1");
    render(<ResourcesScreen />);
    await waitFor(() => expect(screen.getByTestId("resource-code").textContent).toContain("Error loading content: Connection not found: c1"));
    expect(console.error).toHaveBeenCalledWith("Failed to fetch resource content:", "Connection not found: c1");
    list.mockResolvedValue({ resources: [] });
    const calls = list.mock.calls.length;
    act(() => {
      window.dispatchEvent(new CustomEvent(PROJECT_SWITCHED_EVENT));
    });
    expect(screen.getByText("No resources available")).toBeTruthy();
    expect(list.mock.calls.length).toBe(calls);
    await waitFor(() => expect(list.mock.calls.length).toBe(calls + 1));
    // the selection stays, but its item is gone
    expect(screen.getByText("No Resource Selected")).toBeTruthy();
  });
  test.each([
    ["resources", "examples"],
    ["examples", "resources"],
  ])("with the %s answering first, a first resource whose URI an example shares is previewed, never read", async (first) => {
    const resources = deferred<{ resources: unknown[] }>();
    const widgets = deferred<{ widgets: unknown[] }>();
    vi.spyOn(api, "getResources").mockReturnValue(resources.promise as never);
    vi.spyOn(api, "getWidgetExamples").mockReturnValue(widgets.promise as never);
    const read = vi.spyOn(api, "getResource").mockResolvedValue({ contents: [{ text: "<html>source</html>" }] });
    render(<ResourcesScreen />);
    const answer = {
      resources: () => resources.resolve({ resources: [shared, config] }),
      examples: () => widgets.resolve({ widgets: [weatherExample] }),
    };
    const second = first === "resources" ? "examples" : "resources";
    await act(async () => answer[first as keyof typeof answer]());
    await act(async () => answer[second as keyof typeof answer]());
    await screen.findByTestId("widget-preview");
    expect(screen.getByTestId("detail-uri").textContent).toBe(shared.uri);
    expect(read).not.toHaveBeenCalled();
    expect(screen.queryByTestId("resource-code")).toBeNull();
  });

  test("a resource clicked before the examples answer turns into the example's preview when they do", async () => {
    const widgets = deferred<{ widgets: unknown[] }>();
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [config, shared] });
    vi.spyOn(api, "getWidgetExamples").mockReturnValue(widgets.promise as never);
    vi.spyOn(api, "getResource").mockResolvedValue({ contents: [{ text: "<html>source</html>" }] });
    render(<ResourcesScreen />);
    fireEvent.click(await screen.findByText("Weather"));
    await waitFor(() => expect(screen.getByTestId("resource-code").textContent).toContain("source"));
    await act(async () => widgets.resolve({ widgets: [weatherExample] }));
    await screen.findByTestId("widget-preview");
    expect(screen.queryByTestId("resource-code")).toBeNull();
  });

  test("the enlarge control opens the panel with the chosen case and reports it", async () => {
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [] });
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [weatherExample] });
    render(
      <>
        <ResourcesScreen />
        <EnlargeModal />
      </>,
    );
    await screen.findByText("Select Preview Case");
    fireEvent.click(screen.getByText("Rainy"));
    expect(screen.queryByTestId("enlarge-panel")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Enlarge" }));
    expect(useLumbraStore.getState().enlargeModal).toEqual({
      open: true,
      type: "resource",
      item: { uri: weatherExample.uri, name: "Weather widget", description: "Shows the forecast", data: { sky: "rain" } },
    });
    expect(tracked.filter(([name]) => name === "resource_widget_enlarged")).toEqual([
      ["resource_widget_enlarged", { widget_uri: weatherExample.uri, widget_name: "Weather widget", example_name: "Rainy" }],
    ]);
    const panel = screen.getByTestId("enlarge-panel");
    expect(within(panel).getByText("Component Preview")).toBeTruthy();
    expect(panel.querySelector("[data-widget-uri]")?.getAttribute("data-widget-data")).toBe('{"sky":"rain"}');
  });

  test("a resource list that fails shows its error in place of the empty list", async () => {
    vi.spyOn(api, "getResources").mockRejectedValue("HTTP 403: Forbidden");
    vi.spyOn(api, "getWidgetExamples").mockResolvedValue({ widgets: [] });
    render(<ResourcesScreen />);
    const alert = await screen.findByTestId("list-error");
    expect(alert.textContent).toBe("Failed to load resourcesHTTP 403: Forbidden");
    expect(screen.queryByText("No resources available")).toBeNull();
  });
});
