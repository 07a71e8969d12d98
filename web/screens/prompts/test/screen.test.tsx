import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { PromptsScreen } from "../PromptsScreen";

const promptA = { name: "alpha", arguments: [{ name: "x", required: true }] };
const promptB = { name: "beta", title: "Beta Prompt", arguments: [{ name: "y" }] };
const plain = { name: "plain" };

let tabId: string;
beforeEach(() => {
  useLumbraStore.setState(initialFields());
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  tabId = useProjectStore.getState().addTab({ name: "a", path: "/a", connectionType: "stdio" });
  useProjectStore.getState().updateTabConnection(tabId, { isConnected: true });
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const rows = (name: string) => [...document.querySelectorAll(`[data-prompt="${name}"]`)] as HTMLElement[];

describe("prompts screen", () => {
  test("one argument map for the screen: the second run sends both values; required gates the button", async () => {
    vi.spyOn(api, "getPrompts").mockResolvedValue({ prompts: [promptA, promptB, plain] });
    const run = vi.spyOn(api, "executePrompt").mockResolvedValue({
      messages: [
        { role: "user", content: { type: "text", text: "question" } },
        { role: "assistant", content: { type: "resource", resource: { uri: "r://1" } } },
      ],
    });
    render(<PromptsScreen />);
    await screen.findByText("Beta Prompt");
    expect(screen.getByTestId("prompt-count").textContent).toBe("3 ITEMS");
    expect(screen.getByText("No Prompt Selected")).toBeTruthy();

    fireEvent.click(within(rows("alpha")[0]).getByText("alpha"));
    expect(screen.getByText("Prompt template for LLM interactions")).toBeTruthy();
    expect(screen.getByText("System Ready")).toBeTruthy();
    const runA = within(rows("alpha")[0]).getByText("Run Prompt") as HTMLButtonElement;
    expect(runA.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("set x..."), { target: { value: "1" } });
    expect(runA.disabled).toBe(false);
    fireEvent.click(runA);
    await waitFor(() => expect(run).toHaveBeenCalledWith("alpha", { x: "1" }, "/a"));

    fireEvent.click(within(rows("beta")[0]).getByText("Beta Prompt"));
    fireEvent.change(screen.getByPlaceholderText("set y..."), { target: { value: "2" } });
    fireEvent.click(within(rows("beta")[0]).getByText("Run Prompt"));
    await waitFor(() => expect(run).toHaveBeenLastCalledWith("beta", { x: "1", y: "2" }, "/a"));

    expect(await screen.findByText("question")).toBeTruthy();
    expect(await screen.findByText('{"type":"resource","resource":{"uri":"r://1"}}')).toBeTruthy();
    expect(screen.getAllByTestId("prompt-message")).toHaveLength(2);
    // a prompt without arguments has its button right under the row
    expect(within(rows("plain")[0]).getByText("Run Prompt")).toBeTruthy();
  });

  test("a failed run shows the message under Execution Error", async () => {
    vi.spyOn(api, "getPrompts").mockResolvedValue({ prompts: [plain] });
    vi.spyOn(api, "executePrompt").mockRejectedValue(new Error("Prompt not found: plain"));
    render(<PromptsScreen />);
    await screen.findByText("plain");
    fireEvent.click(screen.getByText("Run Prompt"));
    expect(await screen.findByText("Execution Error")).toBeTruthy();
    expect(screen.getByText("Prompt not found: plain")).toBeTruthy();
    expect(screen.getByText("Execution Results")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Prompt execution failed:", expect.any(Error));
  });

  test("all-projects mode: a row runs on its own project; selection by name finds the first", async () => {
    const other = useProjectStore.getState().addTab({ name: "b", path: "/b" });
    useProjectStore.getState().updateTabConnection(other, { isConnected: true });
    useProjectStore.getState().setActiveTab(tabId);
    act(() => useProjectStore.getState().setAllMode(true));
    vi.spyOn(api, "getPromptsFromAllProjects").mockResolvedValue({
      prompts: [
        { ...plain, description: "from a", projectId: "/a", projectName: "a" },
        { ...plain, description: "from b", projectId: "/b", projectName: "b" },
      ],
    });
    const onProject = vi.spyOn(api, "executePromptOnProject").mockResolvedValue({ messages: [] });
    const onActive = vi.spyOn(api, "executePrompt");
    render(<PromptsScreen />);
    await waitFor(() => expect(rows("plain")).toHaveLength(2));
    fireEvent.click(within(rows("plain")[1]).getByText("Run Prompt"));
    await waitFor(() => expect(onProject).toHaveBeenCalledWith("/b", "plain", {}));
    expect(onActive).not.toHaveBeenCalled();
    expect(screen.getByText("from a")).toBeTruthy();
  });

  test("a prompt list that fails shows its error in place of the empty list", async () => {
    vi.spyOn(api, "getPrompts").mockRejectedValue(new Error("MCP error -32001: Request timed out"));
    render(<PromptsScreen />);
    const alert = await screen.findByTestId("list-error");
    expect(alert.textContent).toBe("Failed to load promptsMCP error -32001: Request timed out");
    expect(screen.queryByText("No prompts available")).toBeNull();
  });
});
