import { beforeEach, describe, expect, test, vi } from "vitest";
import {
  activeAfterRemoval,
  budgetGauge,
  CHAT_TABS_KEY,
  newChatTabId,
  parseTabs,
  renewedTabName,
  selectTab,
  type ChatTab,
  type SelectionInput,
} from "../chat-tabs";
import { compactHistory, estimateTokens } from "../compaction";
import { SAVE_FAILED, useChatTabStore } from "../tab-store";
import type { ChatMessage } from "../types";

const user = (content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({ role: "user", content, ...extra });
const tool = (content: string): ChatMessage => ({ role: "tool", content, toolCallId: "c", toolName: "t" });

describe("compaction", () => {
  const items = Array.from({ length: 10 }, (_, i) => ({ i, pad: "x".repeat(290) }));
  type Case = [name: string, message: ChatMessage, content: string];
  const cases: Case[] = [
    [
      "a long JSON array keeps three items and a note",
      tool(JSON.stringify(items)),
      `${JSON.stringify(items.slice(0, 3))}\n[... 7 more items truncated for efficiency]`,
    ],
    ["a long JSON string stays whole", tool(JSON.stringify("s".repeat(2500))), JSON.stringify("s".repeat(2500))],
    ["a long object is cut", tool(JSON.stringify({ a: "o".repeat(2500) })), `${JSON.stringify({ a: "o".repeat(2500) }).slice(0, 2000)}\n[Result truncated for context efficiency]`],
    ["long text that is not JSON is cut", tool("n".repeat(2500)), `${"n".repeat(2000)}\n[Result truncated for context efficiency]`],
    ["a 4001-character user message", user("u".repeat(4001)), `${"u".repeat(4000)}\n[Content truncated]`],
    ["a 4000-character user message stays", user("u".repeat(4000)), "u".repeat(4000)],
    ["system messages are never cut", { role: "system", content: "s".repeat(5000) }, "s".repeat(5000)],
  ];
  test.each(cases)("%s", (_name, message, content) => {
    expect(compactHistory([user("before"), message]).at(-1)?.content).toBe(content);
  });

  test("only the last 20 are sent, reduced to role, content, calls and call id", () => {
    const long = Array.from({ length: 25 }, (_, i) => user(`m${i}`, { extra: 1 }));
    long.push({ role: "assistant", content: "", toolCalls: [{ id: "c", name: "t", arguments: { a: 1 }, result: { big: 1 } }] });
    const sent = compactHistory(long);
    expect(sent).toHaveLength(20);
    expect(sent[0]).toEqual({ role: "user", content: "m6" });
    expect(sent.at(-1)).toEqual({ role: "assistant", content: "", toolCalls: [{ id: "c", name: "t", arguments: { a: 1 } }] });
  });

  test("a tool message whose call fell off the cut is dropped", () => {
    const history: ChatMessage[] = [
      user("start"),
      { role: "assistant", content: "", toolCalls: [{ id: "c", name: "t", arguments: {} }] },
      tool("r1"),
      tool("r2"),
      ...Array.from({ length: 18 }, (_, i) => user(`m${i}`)),
    ];
    const sent = compactHistory(history);
    expect(sent[0]).toEqual({ role: "user", content: "m0" });
    expect(sent.some((m) => m.role === "tool")).toBe(false);
  });

  test("only the last message keeps its attachment; an earlier empty one says so", () => {
    const file = { data: "data:image/png;base64,AA", type: "image/png", name: "a.png" };
    const sent = compactHistory([user("", { file }), user("look", { file }), user("", { file })]);
    expect(sent.map((m) => [m.content, m.file])).toEqual([
      ["[Image was attached]", undefined],
      ["look", undefined],
      ["", file],
    ]);
  });

  test("the estimate counts text and tool calls", () => {
    expect(estimateTokens({ content: "abcde" })).toBe(2);
    expect(estimateTokens({ content: "", toolCalls: [{ id: "1", name: "n", arguments: {} }] })).toBe(
      Math.ceil(JSON.stringify([{ id: "1", name: "n", arguments: {} }]).length / 4),
    );
  });
});

describe("chat tabs", () => {
  beforeEach(() => {
    localStorage.clear();
    useChatTabStore.setState({ tabs: [], activeTabId: null, saveError: null });
  });
  const store = () => useChatTabStore.getState();

  test("ids and names", () => {
    expect(newChatTabId()).toMatch(/^chat_\d{13}_[0-9a-z]{1,9}$/);
    expect([renewedTabName("Chat - a"), renewedTabName("Chat - a (New)"), renewedTabName("Chat - a (Copy)")]).toEqual([
      "Chat - a (New)",
      "Chat - a (New)",
      "Chat - a (New)",
    ]);
    expect(store().tabs).toEqual([]);
    store().createTab("/w/proj");
    store().createTab(null);
    expect(store().tabs.map((t) => t.name)).toEqual(["Chat - proj", "Chat - All Projects"]);
  });

  test("60 messages are stored as the last 50; the budget counts all 60 and survives clearing", () => {
    store().createTab(null);
    for (let i = 0; i < 60; i++) store().addMessage(user(`message ${i}`));
    const stored = parseTabs(localStorage.getItem(CHAT_TABS_KEY));
    expect(stored[0].messages).toHaveLength(50);
    expect(stored[0].messages[0].content).toBe("message 10");
    const used = store().getActiveTab()!.usedTokens;
    expect(used).toBe(Array.from({ length: 60 }, (_, i) => Math.ceil(`message ${i}`.length / 4)).reduce((a, b) => a + b));
    expect(stored[0].usedTokens).toBe(used);
    store().clearMessages();
    expect(store().getActiveTab()).toMatchObject({ messages: [], usedTokens: used });
  });

  test("stored text: a missing budget reads as 0, garbage as no tabs", () => {
    expect(parseTabs('[{"id":"chat_1_a","name":"x","projectPath":null,"messages":[]}]')[0].usedTokens).toBe(0);
    expect(parseTabs("{not json")).toEqual([]);
    expect(parseTabs('{"id":1}')).toEqual([]);
  });

  test("attachment data are not stored; a refused save keeps the last one and says so", () => {
    store().createTab(null);
    store().addMessage(user("pic", { file: { data: "data:image/png;base64,AAAA", type: "image/png", name: "a.png", size: 3 } }));
    const saved = localStorage.getItem(CHAT_TABS_KEY);
    expect(parseTabs(saved)[0].messages[0].file).toEqual({ data: "", type: "image/png", name: "a.png", size: 3 });
    expect(store().getActiveMessages()[0].file?.data).toBe("data:image/png;base64,AAAA");

    const full = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    try {
      store().addMessage(user("more"));
    } finally {
      full.mockRestore();
    }
    expect(store().saveError).toBe(SAVE_FAILED);
    expect(localStorage.getItem(CHAT_TABS_KEY)).toBe(saved);
    expect(store().getActiveMessages()).toHaveLength(2);
    store().addMessage(user("again"));
    expect(store().saveError).toBeNull();
  });

  test("removing the active tab activates the one before it, or the new first", () => {
    const tabs = ["a", "b", "c"].map((id) => ({ id }) as ChatTab);
    expect(activeAfterRemoval(tabs, "a", "a")).toBe("b");
    expect(activeAfterRemoval(tabs, "c", "c")).toBe("b");
    expect(activeAfterRemoval(tabs, "a", "b")).toBe("a");
    expect(activeAfterRemoval([{ id: "a" } as ChatTab], "a", "a")).toBeNull();
  });

  test("automatic selection", () => {
    const tab = (id: string, projectPath: string | null) => ({ id, projectPath }) as ChatTab;
    const base: SelectionInput = {
      tabs: [],
      activeTabId: null,
      isAllMode: false,
      activeProjectPath: null,
      activeProjectName: null,
      anyProjectConnected: false,
      lastSeenPath: null,
    };
    type Case = [name: string, input: Partial<SelectionInput>, step: ReturnType<typeof selectTab>];
    const cases: Case[] = [
      ["nothing connected, no tabs", {}, { kind: "none" }],
      ["a new project gets its tab", { activeProjectPath: "/w/p", activeProjectName: "P" }, { kind: "create", projectPath: "/w/p", name: "Chat - P" }],
      [
        "a project's last tab becomes active",
        { tabs: [tab("1", "/w/p"), tab("2", "/w/p"), tab("3", null)], activeTabId: "3", activeProjectPath: "/w/p" },
        { kind: "activate", id: "2" },
      ],
      ["all-projects mode takes the last all-projects tab", { isAllMode: true, tabs: [tab("1", null), tab("2", "/w/p"), tab("3", null)], activeTabId: "2" }, { kind: "activate", id: "3" }],
      ["all-projects mode creates one", { isAllMode: true, tabs: [tab("1", "/w/p")], activeTabId: "1" }, { kind: "create", projectPath: null, name: "Chat - All Projects" }],
      ["tabs but none active: the last", { tabs: [tab("1", null), tab("2", null)] }, { kind: "activate", id: "2" }],
      ["the same project seen again changes nothing", { tabs: [tab("1", "/w/p")], activeTabId: "1", activeProjectPath: "/w/p", lastSeenPath: "/w/p" }, { kind: "none" }],
    ];
    for (const [name, input, step] of cases) expect(selectTab({ ...base, ...input }), name).toEqual(step);
  });

  test("the gauge's tones", () => {
    expect([0, 70000, 70001, 90001, 100000, 150000].map((u) => budgetGauge(u).tone)).toEqual([
      "ok",
      "ok",
      "warning",
      "critical",
      "full",
      "full",
    ]);
    expect(budgetGauge(150000).percent).toBe(100);
  });
});
