import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import published from "../../../../tests/fixtures/mcp/published-schemas.json";
import { ToolsScreen } from "../ToolsScreen";

vi.mock("next/navigation", () => ({ useRouter: () => ({ push: vi.fn() }) }));

const weather = {
  name: "weather",
  description: "Forecast",
  inputSchema: {
    type: "object",
    properties: {
      units: { enum: ["metric", "imperial"], default: "metric" },
      days: { type: "number", default: 3 },
    },
    required: ["units"],
  },
};
const signIn = { name: "sign_in", inputSchema: { properties: {} } };
const mustTask = { name: "batch", execution: { taskSupport: "required" } };
const mayTask = { name: "maybe", execution: { taskSupport: "optional" } };

let tabId: string;
beforeEach(() => {
  useLumbraStore.setState(initialFields());
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  tabId = useProjectStore.getState().addTab({ name: "srv", path: "stdio://srv", connectionType: "stdio" });
  useProjectStore.getState().updateTabConnection(tabId, { isConnected: true });
  vi.spyOn(api, "getTools").mockResolvedValue({ tools: [weather, signIn, mustTask, mayTask] });
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function open(name: string) {
  render(<ToolsScreen />);
  await screen.findByText("Suggested Tools");
  fireEvent.click(screen.getAllByText(name)[0]);
}

describe("tools screen", () => {
  test("an untouched default is shown, and sent only by a required field; an emptied number is left out", async () => {
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [{ type: "text", text: "sunny" }] });
    await open("weather");
    const units = document.getElementById("arg-units") as HTMLSelectElement;
    const days = document.getElementById("arg-days") as HTMLInputElement;
    expect([units.value, units.required, days.value]).toEqual(["metric", true, "3"]);
    fireEvent.click(screen.getByText("Execute Tool"));
    await screen.findByText("Status: Success");
    expect(call).toHaveBeenLastCalledWith("weather", { units: "metric" }, undefined, undefined, "stdio://srv");
    fireEvent.change(days, { target: { value: "" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenCalledTimes(2));
    expect(call).toHaveBeenLastCalledWith("weather", { units: "metric" }, undefined, undefined, "stdio://srv");
    expect(screen.getByTestId("result-json").textContent).toBe(JSON.stringify({ content: [{ type: "text", text: "sunny" }] }, null, 2));
  });

  test("a number field shows each key as typed and sends the number; no number blocks the call with a reason", async () => {
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [] });
    await open("weather");
    const days = document.getElementById("arg-days") as HTMLInputElement;
    let typed = "";
    for (const key of "-0.50") {
      typed += key;
      fireEvent.change(days, { target: { value: typed } });
      expect(days.value).toBe(typed);
    }
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenLastCalledWith("weather", { units: "metric", days: -0.5 }, undefined, undefined, "stdio://srv"));
    fireEvent.change(days, { target: { value: "1e400" } });
    expect(screen.getByTestId("number-error-days").textContent).toBe('Invalid number: "1e400" is too large');
    expect(days.validity.valid).toBe(false);
    fireEvent.change(days, { target: { value: "12345678901234567" } });
    expect(screen.getByTestId("number-error-days").textContent).toBe(
      'Invalid number: "12345678901234567" cannot be sent exactly: it would arrive as 12345678901234568',
    );
    expect(days.validity.valid).toBe(false);
    fireEvent.click(screen.getByText("Execute Tool"));
    await act(async () => {});
    expect(call).toHaveBeenCalledTimes(1);
  });

  test("a required checkbox shows its mark and is sent unticked as false", async () => {
    const think = {
      name: "think",
      inputSchema: {
        properties: { thought: { type: "string" }, nextThoughtNeeded: { type: "boolean" }, isRevision: { type: "boolean" } },
        required: ["thought", "nextThoughtNeeded"],
      },
    };
    vi.mocked(api.getTools).mockResolvedValue({ tools: [think] });
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [] });
    await open("think");
    const box = document.getElementById("arg-nextThoughtNeeded") as HTMLInputElement;
    expect([box.checked, box.required, box.closest("label")?.textContent]).toEqual([false, false, "nextThoughtNeeded*"]);
    fireEvent.change(document.getElementById("arg-thought") as HTMLInputElement, { target: { value: "hm" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenLastCalledWith("think", { thought: "hm", nextThoughtNeeded: false }, undefined, undefined, "stdio://srv"));
  });

  test("published schemas: default-true boxes ticked and not sent, a union's choices and other value, a whole number, the result brought into view", async () => {
    const listed = (published.servers as Array<{ tools: Array<{ name: string }> }>).flatMap((server) => server.tools);
    const brave = { ...listed.find((tool) => tool.name === "brave_web_search")!, execution: { taskSupport: "optional" } };
    const sentry = listed.find((tool) => tool.name === "search_tools")!;
    vi.mocked(api.getTools).mockResolvedValue({ tools: [brave, sentry] });
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [{ type: "text", text: "ok" }] });
    const asTask = vi.spyOn(api, "callToolAsTask").mockResolvedValue({ task: { taskId: "t1", status: "working" } });
    const shown = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(() => {});
    await open("brave_web_search");
    const box = (id: string) => document.getElementById(id) as HTMLInputElement;
    expect([box("arg-spellcheck").checked, box("arg-text_decorations").checked, box("arg-summary").checked]).toEqual([true, true, false]);
    fireEvent.change(box("arg-query"), { target: { value: "mcp" } });
    const units = box("arg-units") as unknown as HTMLSelectElement;
    expect([...units.options].map((o) => o.textContent).slice(1)).toEqual(["metric", "imperial"]);
    fireEvent.change(units, { target: { value: "imperial" } });
    const freshness = box("arg-freshness") as unknown as HTMLSelectElement;
    expect([...freshness.options].map((o) => o.textContent).slice(1)).toEqual(["pd", "pw", "pm", "py", "Other value…"]);
    fireEvent.change(freshness, { target: { value: freshness.options[5].value } });
    fireEvent.change(box("arg-freshness-other"), { target: { value: "2022-04-01to2022-07-30" } });
    fireEvent.change(box("arg-goggles"), { target: { value: '["https://a.example/g"]' } });
    fireEvent.click(screen.getByText("Execute Tool"));
    const sent = { query: "mcp", freshness: "2022-04-01to2022-07-30", goggles: ["https://a.example/g"], units: "imperial" };
    await waitFor(() => expect(call).toHaveBeenLastCalledWith("brave_web_search", sent, undefined, undefined, "stdio://srv"));
    await screen.findByText("Status: Success");
    expect(shown.mock.contexts).toContain(screen.getByTestId("result-panel"));
    expect(shown).toHaveBeenLastCalledWith({ block: "nearest" });
    fireEvent.click(screen.getByText('Run "brave_web_search" as Async Task'));
    await waitFor(() => expect(asTask).toHaveBeenCalledWith("brave_web_search", sent, expect.anything()));
    // Unticking a default-true box is an edit, and is sent.
    fireEvent.click(box("arg-spellcheck"));
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenLastCalledWith("brave_web_search", { ...sent, spellcheck: false }, undefined, undefined, "stdio://srv"));

    fireEvent.click(screen.getByText("← Back to Tools"));
    fireEvent.click(screen.getAllByText("search_tools")[0]);
    fireEvent.change(box("arg-query"), { target: { value: "issues" } });
    expect(box("arg-limit").value).toBe("8");
    fireEvent.change(box("arg-limit"), { target: { value: "1.5" } });
    expect(screen.getByTestId("number-error-limit").textContent).toBe('Invalid number: "1.5" is not a whole number');
    fireEvent.click(screen.getByText("Execute Tool"));
    await act(async () => {});
    expect(call).toHaveBeenCalledTimes(2);
    fireEvent.change(box("arg-limit"), { target: { value: "5" } });
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenLastCalledWith("search_tools", { query: "issues", limit: 5 }, undefined, undefined, "stdio://srv"));
  });

  test("a failed call shows the fixed error text with the native reason beneath it", async () => {
    vi.spyOn(api, "callTool").mockRejectedValue("Failed to write to stdin: Broken pipe (os error 32)");
    await open("sign_in");
    expect(screen.getByText("No arguments required for this tool")).toBeTruthy();
    fireEvent.click(screen.getByText("Execute Tool"));
    await screen.findByText("Status: Error");
    expect(JSON.parse(screen.getByTestId("result-json").textContent ?? "")).toEqual({
      error: "Tool execution failed",
      reason: "Failed to write to stdin: Broken pipe (os error 32)",
    });
  });

  test("a result marked isError shows as an error, with its content", async () => {
    const answer = { isError: true, content: [{ type: "text", text: "city not found" }] };
    vi.spyOn(api, "callTool").mockResolvedValue(answer);
    await open("sign_in");
    fireEvent.click(screen.getByText("Execute Tool"));
    await screen.findByText("Status: Error");
    expect(screen.queryByText("Status: Success")).toBeNull();
    expect(JSON.parse(screen.getByTestId("result-json").textContent ?? "")).toEqual(answer);
  });

  test("Run as Task is refused, like Execute, while a required field is empty", async () => {
    const requiredTask = {
      name: "report",
      execution: { taskSupport: "optional" },
      inputSchema: { properties: { city: { type: "string" } }, required: ["city"] },
    };
    vi.mocked(api.getTools).mockResolvedValue({ tools: [requiredTask] });
    const asTask = vi.spyOn(api, "callToolAsTask").mockResolvedValue({ task: { taskId: "t1", status: "working" } });
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [] });
    await open("report");
    fireEvent.click(screen.getByText('Run "report" as Async Task'));
    fireEvent.click(screen.getByText("Execute Tool"));
    await act(async () => {});
    expect(asTask).not.toHaveBeenCalled();
    expect(call).not.toHaveBeenCalled();
    fireEvent.change(document.getElementById("arg-city") as HTMLInputElement, { target: { value: "Oslo" } });
    fireEvent.click(screen.getByText('Run "report" as Async Task'));
    await screen.findByText("Task started — View in Tasks");
    expect(asTask).toHaveBeenCalledWith("report", { city: "Oslo" }, expect.objectContaining({ ttl: 300000 }));
  });

  test("a list argument is sent as parsed JSON; text that is no list is refused by Execute and Run as Task", async () => {
    const readMany = {
      name: "read_multiple_files",
      execution: { taskSupport: "optional" },
      inputSchema: { properties: { paths: { type: "array", items: { type: "string" } } }, required: ["paths"] },
    };
    vi.mocked(api.getTools).mockResolvedValue({ tools: [readMany] });
    const call = vi.spyOn(api, "callTool").mockResolvedValue({ content: [] });
    const asTask = vi.spyOn(api, "callToolAsTask").mockResolvedValue({ task: { taskId: "t1", status: "working" } });
    await open("read_multiple_files");
    const paths = document.getElementById("arg-paths") as HTMLTextAreaElement;
    expect([paths.tagName, paths.placeholder]).toEqual(["TEXTAREA", "[]"]);
    for (const [text, reason] of [
      ['["/a.txt"', /^Invalid JSON: /],
      ['"/a.txt"', /^Invalid JSON: expected an array/],
    ] as const) {
      fireEvent.change(paths, { target: { value: text } });
      expect(screen.getByTestId("json-error-paths").textContent).toMatch(reason);
      fireEvent.click(screen.getByText("Execute Tool"));
      fireEvent.click(screen.getByText('Run "read_multiple_files" as Async Task'));
      await act(async () => {});
    }
    expect(call).not.toHaveBeenCalled();
    expect(asTask).not.toHaveBeenCalled();
    fireEvent.change(paths, { target: { value: '["/a.txt", "/b.txt"]' } });
    expect(screen.queryByTestId("json-error-paths")).toBeNull();
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(call).toHaveBeenCalledWith("read_multiple_files", { paths: ["/a.txt", "/b.txt"] }, undefined, undefined, "stdio://srv"));
    fireEvent.click(screen.getByText('Run "read_multiple_files" as Async Task'));
    await waitFor(() => expect(asTask).toHaveBeenCalledWith("read_multiple_files", { paths: ["/a.txt", "/b.txt"] }, expect.anything()));
  });

  test("in all-projects mode the tools of answering projects stay and a failing project is named", async () => {
    const other = useProjectStore.getState().addTab({ name: "b", path: "/b" });
    useProjectStore.getState().updateTabConnection(other, { isConnected: true });
    act(() => useProjectStore.getState().setAllMode(true));
    vi.spyOn(api, "getToolsFromAllProjects").mockResolvedValue({
      tools: [{ ...signIn, projectId: "/b", projectPath: "/b", projectName: "b" }],
      failures: [{ projectId: "stdio://srv", projectName: "srv", message: "HTTP 403: Forbidden" }],
    });
    render(<ToolsScreen />);
    expect((await screen.findByTestId("list-error")).textContent).toContain("srv: HTTP 403: Forbidden");
    expect(document.querySelector('[data-tool="sign_in"]')).toBeTruthy();
  });

  test("a list that fails shows its error instead of an empty list; a later success clears it", async () => {
    const listing = vi.mocked(api.getTools);
    listing.mockRejectedValueOnce("HTTP 401: Unauthorized");
    render(<ToolsScreen />);
    const alert = await screen.findByTestId("list-error");
    expect(alert.textContent).toContain("Failed to load tools");
    expect(alert.textContent).toContain("HTTP 401: Unauthorized");
    expect(screen.queryByText("No tools found")).toBeNull();
    fireEvent.click(screen.getByLabelText("Refresh tools"));
    await screen.findByText("Suggested Tools");
    expect(screen.queryByTestId("list-error")).toBeNull();
  });

  test("a token in the result becomes the global JWT in single-project mode", async () => {
    vi.spyOn(api, "callTool").mockResolvedValue({ content: [{ type: "text", text: '{"access_token":"tok-1"}' }] });
    await open("sign_in");
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(useLumbraStore.getState().jwtToken).toBe("tok-1"));
    expect(localStorage.getItem("mcp_jwt_token")).toBe("tok-1");
  });

  test("in all-projects mode a token goes only to the aggregated tool's tab", async () => {
    const other = useProjectStore.getState().addTab({ name: "b", path: "/b" });
    useProjectStore.getState().updateTabConnection(other, { isConnected: true });
    useProjectStore.getState().setActiveTab(tabId);
    act(() => useProjectStore.getState().setAllMode(true));
    vi.spyOn(api, "getToolsFromAllProjects").mockResolvedValue({
      tools: [{ ...signIn, projectId: "/b", projectPath: "/b", projectName: "b" }],
    });
    const onProject = vi.spyOn(api, "callToolOnProject").mockResolvedValue({ content: [{ type: "text", text: '{"token":"tok-b"}' }] });
    await open("sign_in");
    fireEvent.click(screen.getByText("Execute Tool"));
    await waitFor(() => expect(useProjectStore.getState().getAuthForProject("/b")?.jwtToken).toBe("tok-b"));
    expect(onProject).toHaveBeenCalledWith("/b", "sign_in", {}, undefined, undefined);
    expect(useLumbraStore.getState().jwtToken).toBeNull();
    expect(useProjectStore.getState().getAuthForProject("stdio://srv")?.jwtToken).toBeUndefined();
  });

  test.each([
    ["disconnected", {}],
    ["failed", { connectionError: "MCP server process exited (killed by signal 9)" }],
  ])("a tab that turns %s drops its list, and Execute there goes nowhere else", async (_name, fields) => {
    // Another tab is connected and the client points at it, as after a Disconnect.
    const other = useProjectStore.getState().addTab({ name: "b", path: "/b" });
    useProjectStore.getState().updateTabConnection(other, { isConnected: true });
    act(() => useProjectStore.getState().setActiveTab(tabId));
    const elsewhere = vi.spyOn(api, "callToolOnProject");
    await open("weather");
    act(() => useProjectStore.getState().updateTabConnection(tabId, { isConnected: false, ...fields }));
    expect(useLumbraStore.getState().tools).toEqual([]);
    fireEvent.click(screen.getByText("Execute Tool"));
    await screen.findByText("Status: Error");
    expect(JSON.parse(screen.getByTestId("result-json").textContent ?? "")).toEqual({
      error: "Tool execution failed",
      reason: "Not connected to MCP server",
    });
    expect(elsewhere).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("← Back to Tools"));
    expect(screen.getByText("connectionError" in fields ? "Connection Failed" : "Disconnected")).toBeTruthy();
    expect(screen.getByTestId("tool-count").textContent).toBe("0");
    expect(document.querySelectorAll("[data-tool]")).toHaveLength(0);
  });

  test("footer: required task support has no Execute button; forbidden has no task control", async () => {
    await open("batch");
    expect(screen.getByText('Run as Task (required for "batch")')).toBeTruthy();
    expect(screen.getByText("REQUIRED")).toBeTruthy();
    expect(screen.queryByText("Execute Tool")).toBeNull();
    fireEvent.click(screen.getByText("← Back to Tools"));
    fireEvent.click(screen.getAllByText("maybe")[0]);
    expect(screen.getByText("Async Execution")).toBeTruthy();
    expect(screen.getByText('Run "maybe" as Async Task')).toBeTruthy();
    expect(screen.getByText("Execute Tool")).toBeTruthy();
    fireEvent.click(screen.getByText("← Back to Tools"));
    fireEvent.click(screen.getAllByText("weather")[0]);
    expect(screen.queryByText("Async Execution")).toBeNull();
    expect(screen.getByText("No Widget Available")).toBeTruthy();
  });
});
