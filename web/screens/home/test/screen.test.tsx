import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { trackEvent } from "@/clients/analytics";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { ThemeProvider } from "@/theme/theme";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { HomeScreen } from "../HomeScreen";

vi.mock("@/clients/analytics", () => ({ trackEvent: vi.fn() }));

const echo = { name: "echo", description: "Echoes the given text", inputSchema: { properties: { text: { type: "string" } }, required: ["text"] } };
const pick = {
  name: "pick",
  inputSchema: { properties: { colour: { enum: ["red", "blue"] }, count: { type: "integer", minimum: 1 }, loud: { type: "boolean", description: "Shout" } } },
};
const many = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `t${i}` }));

// The screen fetches the graph view on demand; fetch it once up front so a
// slow first import does not eat the waits below.
beforeAll(async () => {
  await import("../CanvasGraph");
});

let tabId: string;
beforeEach(() => {
  useLumbraStore.setState(initialFields());
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  tabId = useProjectStore.getState().addTab({ name: "srv", path: "stdio://srv", connectionType: "stdio" });
  useProjectStore.getState().updateTabConnection(tabId, { isConnected: true });
  vi.spyOn(api, "getTools").mockResolvedValue({ tools: [echo, pick] });
  vi.spyOn(api, "getResources").mockResolvedValue({ resources: [{ uri: "fixture://readme", name: "readme" }] });
  vi.spyOn(api, "getPrompts").mockResolvedValue({ prompts: [{ name: "greet", arguments: [{ name: "name" }] }] });
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.mocked(trackEvent).mockClear();
});

const show = (props: Parameters<typeof HomeScreen>[0] = {}) =>
  render(
    <ThemeProvider>
      <HomeScreen {...props} />
    </ThemeProvider>,
  );
const state = () => screen.getByTestId("canvas-body").dataset.state;
const chips = () => [...document.querySelectorAll("[data-chip]")].map((el) => el.textContent);
const nodeIds = () => [...document.querySelectorAll("[data-node-id]")].map((el) => (el as HTMLElement).dataset.nodeId);

describe("home canvas", () => {
  test.each([
    [20, "graph"],
    [21, "too-many"],
  ])("%i tools give the %s body, whatever the other lists hold", async (count, expected) => {
    vi.spyOn(api, "getTools").mockResolvedValue({ tools: many(count) });
    vi.spyOn(api, "getResources").mockResolvedValue({ resources: [] });
    show();
    await waitFor(() => expect(state()).toBe(expected));
    if (expected === "too-many") {
      expect(screen.getByText("Canvas Unavailable")).toBeTruthy();
      expect(screen.getByText("21 tools").tagName).toBe("STRONG");
      expect(screen.getByTestId("canvas-body").textContent).toContain(
        "This project has 21 tools. The canvas view is limited to 20 tools for performance reasons. Use the Tools page for a complete list and execution.",
      );
    }
  });

  test("a failed list is empty while the other two are shown", async () => {
    vi.spyOn(api, "getResources").mockRejectedValue("resources/list failed");
    show();
    await waitFor(() => expect(chips()).toEqual(["All 3", "Tools 2", "Tasks", "Resources", "Prompts 1"]));
    expect(useLumbraStore.getState().resources).toEqual([]);
    await waitFor(() => expect(nodeIds()).toEqual(["agent-root", "prompt-greet", "tool-echo", "tool-pick"]));
  });

  test("the Prompts chip leaves the agent and the prompts", async () => {
    show();
    await waitFor(() => expect(nodeIds()).toHaveLength(5));
    fireEvent.click(screen.getByText("Prompts 1"));
    await waitFor(() => expect(nodeIds()).toEqual(["agent-root", "prompt-greet"]));
    fireEvent.click(screen.getByText("All 4"));
    await waitFor(() => expect(nodeIds()).toHaveLength(5));
  });

  test.each([
    [{ isConnecting: true }, "Connecting...", "Establishing connection to srv"],
    [{ isConnected: false, connectionError: "spawn failed" }, "Connection Failed", "spawn failed"],
    [{ isConnected: false }, "Disconnected", "Select a Ferrowyn project to view tools, resources, and prompts"],
  ])("tab %j shows %s", async (fields, title, text) => {
    useProjectStore.getState().updateTabConnection(tabId, fields);
    show();
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByTestId("canvas-body").textContent).toContain(text);
  });
});

describe("tool panel", () => {
  async function openTool(id: string) {
    show();
    await waitFor(() => expect(nodeIds()).toContain(id));
    fireEvent.click(document.querySelector(`[data-node-id="${id}"]`)!);
    await screen.findByText("Tool Executor");
  }

  test("runs the tool with the panel's form rules and records the run", async () => {
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [{ type: "text", text: "ok" }] });
    await openTool("tool-pick");
    const colour = document.getElementById("arg-colour") as HTMLSelectElement;
    const count = document.getElementById("arg-count") as HTMLInputElement;
    expect(colour.options[0].textContent).toBe("Select...");
    expect(count.min).toBe("");
    expect(screen.queryByText("Shout")).toBeNull();
    // A cleared number is left out, as on the tools screen: the server's default applies, not a 0 nobody typed.
    fireEvent.change(count, { target: { value: "4" } });
    fireEvent.change(count, { target: { value: "" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    await screen.findByText("Status: Success");
    expect(call).toHaveBeenCalledWith("pick", {}, undefined, undefined, "stdio://srv");
    expect(screen.getByTestId("panel-result-json").textContent).toBe(JSON.stringify({ content: [{ type: "text", text: "ok" }] }, null, 2));
    expect(trackEvent).toHaveBeenCalledWith("tool_executed", { tool_name: "pick", project_id: "stdio://srv", is_all_mode: false, success: true });
  });

  test("a failure shows its message; a result marked isError shows as an error", async () => {
    vi.spyOn(api, "callTool").mockRejectedValueOnce("Request timed out").mockResolvedValueOnce({ isError: true, content: [] });
    vi.spyOn(api, "getTools").mockResolvedValue({ tools: [{ name: "bare" }] });
    await openTool("tool-bare");
    expect(screen.getByText("No arguments required")).toBeTruthy();
    fireEvent.click(screen.getByText("Execute Tool"));
    await screen.findByText("Status: Error");
    expect(screen.getByTestId("panel-result-json").textContent).toBe('{\n  "error": "Request timed out"\n}');
    expect(trackEvent).toHaveBeenCalledWith("tool_executed", {
      tool_name: "bare",
      project_id: "stdio://srv",
      is_all_mode: false,
      success: false,
      error: "Request timed out",
    });
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(screen.getByTestId("panel-result-json").textContent).toContain('"isError": true'));
    expect(screen.getByText("Status: Error")).toBeTruthy();
  });

  test("in all-projects mode an aggregated tool runs on its project and a token goes to that tab", async () => {
    const other = useProjectStore.getState().addTab({ name: "b", path: "/b" });
    useProjectStore.getState().updateTabConnection(other, { isConnected: true });
    useProjectStore.getState().updateTabAuth(other, { jwtToken: "tab-b" });
    useProjectStore.setState({ isAllMode: true });
    vi.spyOn(api, "getToolsFromAllProjects").mockResolvedValue({ tools: [{ name: "sign_in", projectId: "/b", projectName: "b" }] });
    vi.spyOn(api, "getResourcesFromAllProjects").mockResolvedValue({ resources: [] });
    vi.spyOn(api, "getPromptsFromAllProjects").mockResolvedValue({ prompts: [] });
    const call = vi.spyOn(api, "callToolOnProject").mockResolvedValue({ content: [{ type: "text", text: '{"token":"fresh"}' }] });
    await openTool("tool-sign_in");
    fireEvent.click(screen.getByText("Execute Tool"));
    await screen.findByText("Status: Success");
    expect(call).toHaveBeenCalledWith("/b", "sign_in", {}, "tab-b", undefined);
    expect(useProjectStore.getState().getAuthForProject("/b")?.jwtToken).toBe("fresh");
    expect(useLumbraStore.getState().jwtToken).toBeNull();
    expect(trackEvent).toHaveBeenCalledWith("tool_executed", expect.objectContaining({ project_id: "/b", is_all_mode: true }));
  });

  test("an object argument is sent parsed, and text that is no object is not sent", async () => {
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [] });
    vi.spyOn(api, "getTools").mockResolvedValue({ tools: [{ name: "create", inputSchema: { properties: { entity: { type: "object" }, n: { type: "number" } } } }] });
    await openTool("tool-create");
    const entity = document.getElementById("arg-entity") as HTMLTextAreaElement;
    fireEvent.change(entity, { target: { value: "[1]" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    expect(screen.getByTestId("json-error-entity").textContent).toBe("Invalid JSON: expected an object ({...})");
    expect(call).not.toHaveBeenCalled();
    fireEvent.change(entity, { target: { value: '{"name": "Ada"}' } });
    const n = document.getElementById("arg-n") as HTMLInputElement;
    fireEvent.change(n, { target: { value: "4.50" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenCalledWith("create", { entity: { name: "Ada" }, n: 4.5 }, undefined, undefined, "stdio://srv"));
  });

  test("the panel's form: a default-true box ticked and unsent, a union's const chosen, a whole number refused a fraction", async () => {
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [] });
    const schema = {
      properties: {
        units: { anyOf: [{ type: "string", const: "metric" }, { type: "string", const: "imperial" }] },
        limit: { anyOf: [{ type: "integer", exclusiveMinimum: 0 }, { type: "null" }] },
        spellcheck: { type: "boolean", default: true },
      },
    };
    vi.spyOn(api, "getTools").mockResolvedValue({ tools: [{ name: "find", inputSchema: schema }] });
    await openTool("tool-find");
    expect((document.getElementById("arg-spellcheck") as HTMLInputElement).checked).toBe(true);
    fireEvent.change(document.getElementById("arg-units")!, { target: { value: "imperial" } });
    const limit = document.getElementById("arg-limit") as HTMLInputElement;
    fireEvent.change(limit, { target: { value: "2.5" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    expect(screen.getByTestId("number-error-limit").textContent).toBe('Invalid number: "2.5" is not a whole number');
    expect(call).not.toHaveBeenCalled();
    // The panel has no bounds: the exclusive minimum is the tools screen's check only.
    fireEvent.change(limit, { target: { value: "0" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenCalledWith("find", { units: "imperial", limit: 0 }, undefined, undefined, "stdio://srv"));
  });

  test("Enter and Space on a tool's card open its panel; a resource's card is no button", async () => {
    show();
    await waitFor(() => expect(nodeIds()).toContain("tool-echo"));
    const wrapper = (id: string) => document.querySelector<HTMLElement>(`.react-flow__node[data-id="${id}"]`)!;
    expect(wrapper("tool-echo").getAttribute("role")).toBe("button");
    // Named by its visible text, which begins with the caption and the title.
    expect(wrapper("tool-echo").hasAttribute("aria-label")).toBe(false);
    expect(wrapper("tool-echo").textContent).toMatch(/^Tool\s*echo/);
    expect(wrapper("resource-fixture://readme").getAttribute("role")).not.toBe("button");
    for (const key of ["Enter", " "]) {
      fireEvent.keyDown(wrapper("tool-echo"), { key });
      expect(await screen.findByTestId("panel-tool-name")).toHaveProperty("textContent", "echo");
      fireEvent.click(screen.getByTestId("tool-panel-backdrop"));
    }
    // A key typed inside a card's descendants, or any other key, opens nothing.
    fireEvent.keyDown(wrapper("tool-pick"), { key: "a" });
    fireEvent.keyDown(wrapper("tool-pick").querySelector("[data-node-id]")!, { key: "Enter" });
    expect(screen.queryByText("Tool Executor")).toBeNull();
  });

  test("the backdrop closes the panel", async () => {
    await openTool("tool-echo");
    fireEvent.click(screen.getByTestId("tool-panel-backdrop"));
    expect(screen.queryByText("Tool Executor")).toBeNull();
  });
});

describe("cloud area", () => {
  const signIn = (projects: Array<{ id: string; name: string }>) => {
    useLumbraStore.setState({
      vantrelUser: { id: "u1", email: "a@b.c", organizations: ["org_1"] },
      currentOrganizationId: "org_1",
      vantrelAuthUrl: "http://127.0.0.1:4310/lumbra/auth/login/",
    });
    vi.spyOn(useLumbraStore.getState(), "fetchDeployableProjects").mockImplementation(async () => {
      useLumbraStore.setState({ deployableProjects: projects });
    });
  };

  const projectTab = () => {
    useProjectStore.setState({ tabs: [], activeTabId: null });
    const id = useProjectStore.getState().addTab({ name: "calculator", path: "/home/u/calculator", connectionType: "zandor" });
    useProjectStore.getState().updateTabConnection(id, { isConnected: true });
  };

  test("Deploy opens the deployment dialog with the chosen project, the organisation and the project folder", async () => {
    signIn([{ id: "proj_1", name: "calculator" }]);
    projectTab();
    const dialog = vi.fn(() => <p>deploying</p>);
    show({ deploymentDialog: dialog });
    const deploy = await screen.findByText("Deploy");
    expect((deploy as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Cloud project"), { target: { value: "proj_1" } });
    fireEvent.click(deploy);
    await screen.findByText("deploying");
    expect(dialog).toHaveBeenCalledWith(expect.objectContaining({ projectId: "proj_1", organizationId: "org_1", localProjectPath: "/home/u/calculator" }));
  });

  test("a command server's tab has no folder to deploy: it is told so, and offered neither Deploy nor a cloud project", async () => {
    signIn([{ id: "proj_1", name: "calculator" }]);
    show();
    expect((await screen.findByTestId("deploy-unavailable")).textContent).toBe("Only project folders can be deployed");
    expect(screen.getByTestId("deploy-unavailable").getAttribute("title")).toBe("stdio://srv");
    expect(screen.queryByText("Deploy")).toBeNull();
    expect(screen.queryByText("Create Cloud Project")).toBeNull();
  });

  test("without deployable projects it offers to create one on the cloud's web pages", async () => {
    signIn([]);
    projectTab();
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    show();
    fireEvent.click(await screen.findByText("Create Cloud Project"));
    await waitFor(() => expect(open).toHaveBeenCalledWith("http://127.0.0.1:4310/lumbra/home/projects/new", "_blank"));
  });

  test("nothing in all-projects mode or signed out", async () => {
    signIn([{ id: "proj_1", name: "calculator" }]);
    useProjectStore.setState({ isAllMode: true });
    show();
    await waitFor(() => expect(state()).toBe("graph"));
    expect(screen.queryByText("Deploy")).toBeNull();
    expect(screen.queryByText("Create Cloud Project")).toBeNull();
  });
});
