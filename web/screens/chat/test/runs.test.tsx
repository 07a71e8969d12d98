// The chat's runs in the page's own hook, against the gateway stand-in: a run
// belongs to the chat it started in, holds its own busy mark, and its question
// outlives a visit of the screen.
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { api } from "@/clients/mcp";
import { useStandIn } from "@/test-support/stand-in";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { WIDGET_TOOL_CALL_COMPLETE } from "@/widgets";
import { estimateTokens } from "../compaction";
import { useChatRunStore } from "../run-store";
import { useChatTabStore } from "../tab-store";
import { useChat } from "../use-chat";

const COMPLETIONS = "POST /v1/chat/completions";

describe("chat runs", () => {
  const gateway = useStandIn("gateway");
  let first = "";
  let second = "";

  beforeEach(() => {
    localStorage.clear();
    useChatTabStore.setState({ tabs: [], activeTabId: null, loaded: true });
    first = useChatTabStore.getState().createTab(null, "First");
    second = useChatTabStore.getState().createTab(null, "Second");
    const s = useLumbraStore.getState();
    s.setGatewayUrl(gateway.origin);
    s.setVantrelAuth("cloud-token-1", { id: "user_1", email: "ada@example.test", firstName: "Ada", lastName: "L", organizations: ["org_1"] });
    s.setCurrentOrganizationId("org_1");
    s.setChatToolApproval(false);
  });
  afterEach(() => cleanup());

  const tab = (id: string) => useChatTabStore.getState().tabs.find((t) => t.id === id)!;
  const completions = async () => (await gateway.requests()).filter((r) => `${r.method} ${r.path}` === COMPLETIONS).length;

  test("an answer lands in the tab it was asked in, and another run's end leaves it busy", async () => {
    const { result } = renderHook(() => useChat());
    act(() => useChatTabStore.getState().setActiveTab(first));
    await gateway.script(COMPLETIONS, { hold: "answer", reply: "Answer for the first tab" });
    let sent: Promise<void> = Promise.resolve();
    act(() => {
      sent = result.current.handleSend("question");
    });
    await waitFor(async () => expect(await completions()).toBe(1));

    act(() => useChatTabStore.getState().setActiveTab(second));
    expect(result.current.loading).toBe(true);
    expect(result.current.thinking).toBe(false);
    // A widget-started call that ends at once must not clear the send's busy mark.
    act(() => {
      window.dispatchEvent(new CustomEvent(WIDGET_TOOL_CALL_COMPLETE, { detail: { toolName: "show", error: "boom" } }));
    });
    await waitFor(() => expect(tab(second).messages.map((m) => m.content)).toEqual(["Failed to execute tool show: boom"]));
    expect(result.current.loading).toBe(true);
    await act(() => result.current.handleSend("overlapping"));
    expect(await completions()).toBe(1);

    await gateway.release("answer");
    await act(() => sent);
    expect(tab(first).messages.map((m) => m.content)).toEqual(["question", "Answer for the first tab"]);
    expect(tab(second).messages).toHaveLength(1);
    // Each tab is charged for its own messages only.
    expect(tab(second).usedTokens).toBe(estimateTokens(tab(second).messages[0]));
    expect(result.current.loading).toBe(false);
  });

  test("a pending approval survives leaving the screen and is answered on return", async () => {
    useLumbraStore.getState().setChatToolApproval(true);
    const visit = renderHook(() => useChat());
    act(() => useChatTabStore.getState().setActiveTab(first));
    await gateway.script(COMPLETIONS, { toolCalls: [{ name: "echo", arguments: { text: "hi" } }] }, { reply: "Done after approval" });
    let sent: Promise<void> = Promise.resolve();
    act(() => {
      sent = visit.result.current.handleSend("use echo");
    });
    await waitFor(() => expect(visit.result.current.pendingApproval?.toolName).toBe("echo"));
    visit.unmount();

    const back = renderHook(() => useChat());
    expect(back.result.current.pendingApproval?.toolName).toBe("echo");
    expect(back.result.current.loading).toBe(true);
    act(() => back.result.current.answerApproval(false));
    await act(() => sent);
    expect(tab(first).messages.at(-1)?.content).toBe("Done after approval");
    expect(useChatRunStore.getState().runs).toEqual([]);
  });

  test("closing the tab a question belongs to answers it as denied", async () => {
    useLumbraStore.getState().setChatToolApproval(true);
    const { result } = renderHook(() => useChat());
    act(() => useChatTabStore.getState().setActiveTab(first));
    await gateway.script(COMPLETIONS, { toolCalls: [{ name: "echo", arguments: {} }] });
    let sent: Promise<void> = Promise.resolve();
    act(() => {
      sent = result.current.handleSend("use echo");
    });
    await waitFor(() => expect(result.current.pendingApproval).not.toBeNull());
    act(() => useChatTabStore.getState().removeTab(first));
    await act(() => sent);
    expect(result.current.pendingApproval).toBeNull();
    expect(result.current.loading).toBe(false);
    // The tab is gone, so no further pass is asked for.
    expect(await completions()).toBe(1);
  });

  test("a prompt's answer goes to its tab, and the input has the focus shortly after", async () => {
    vi.spyOn(api, "executePrompt").mockResolvedValue({ messages: [{ role: "user", content: { type: "text", text: "Hi" } }] } as never);
    const { result } = renderHook(() => useChat());
    act(() => useChatTabStore.getState().setActiveTab(first));
    const input = document.createElement("textarea");
    document.body.append(input);
    result.current.inputRef.current = input;
    act(() => result.current.setSelectedPrompt({ name: "greet" } as never));
    await act(() => result.current.handleExecutePrompt());
    expect(tab(first).messages.map((m) => m.content)).toEqual(["Execute prompt: greet", "[USER]\nHi"]);
    expect(document.activeElement).not.toBe(input);
    await waitFor(() => expect(document.activeElement).toBe(input));
    input.remove();
    vi.restoreAllMocks();
  });

  test("a run makes its project active as it starts, and later passes leave a project switched to since", async () => {
    let active: string | null = null;
    vi.spyOn(api, "setActiveProject").mockImplementation((key: string) => void (active = key));
    vi.spyOn(api, "getTools").mockResolvedValue({ tools: [{ name: "echo" }] } as never);
    vi.spyOn(api, "getPrompts").mockResolvedValue({ prompts: [] } as never);
    const onProject = vi.spyOn(api, "callToolOnProject").mockResolvedValue({ content: [{ type: "text", text: "echoed" }] } as never);
    const projectTab = useChatTabStore.getState().createTab("/w/alpha", "Alpha");
    const { result } = renderHook(() => useChat());
    act(() => useChatTabStore.getState().setActiveTab(projectTab));
    await waitFor(() => expect(result.current.tools.map((t) => t.name)).toEqual(["echo"]));
    await gateway.script(COMPLETIONS, { hold: "first", toolCalls: [{ name: "echo", arguments: {} }] }, { reply: "Echo done" });
    let sent: Promise<void> = Promise.resolve();
    act(() => {
      sent = result.current.handleSend("echo something");
    });
    await waitFor(async () => expect(await completions()).toBe(1));
    expect(active).toBe("/w/alpha");
    active = "/w/beta"; // the project switcher moves on
    await gateway.release("first");
    await act(() => sent);
    expect(onProject.mock.calls.map((call) => call[0])).toEqual(["/w/alpha"]);
    expect(tab(projectTab).messages.at(-1)?.content).toBe("Echo done");
    expect(active).toBe("/w/beta");
    vi.restoreAllMocks();
  });
});
