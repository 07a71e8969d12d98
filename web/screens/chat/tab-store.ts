// `useChatTabStore`: the chat tabs, stored under one key after each change.
import { create } from "zustand";
import {
  activeAfterRemoval,
  CHAT_TABS_KEY,
  defaultTabName,
  newChatTabId,
  parseTabs,
  serializeTabs,
  withMessage,
  type ChatTab,
} from "./chat-tabs";
import type { ChatMessage } from "./types";
import { recordStorage } from "@/ui/storage-writes";

export const SAVE_FAILED = "Chats could not be saved: browser storage is full. The last saved chats are kept.";

export interface ChatTabState {
  tabs: ChatTab[];
  activeTabId: string | null;
  /** Set when the last save was refused; the stored chats are the previous ones. */
  saveError: string | null;
  loaded: boolean;
  load(): void;
  createTab(projectPath: string | null, name?: string): string;
  removeTab(id: string): void;
  setActiveTab(id: string | null): void;
  getActiveTab(): ChatTab | null;
  getActiveMessages(): ChatMessage[];
  addMessage(message: ChatMessage): void;
  /** Appends to that tab, active or not; nothing when it is gone. */
  addMessageTo(tabId: string, message: ChatMessage): void;
  clearMessages(): void;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// A refused write is told in the window like every record's.
const tabWrites = recordStorage(storage);

export const useChatTabStore = create<ChatTabState>()((set, get) => {
  const save = (tabs: ChatTab[]) => {
    if (!tabWrites.setItem(CHAT_TABS_KEY, serializeTabs(tabs))) set({ saveError: SAVE_FAILED });
    else if (get().saveError !== null) set({ saveError: null });
  };
  const update = (tabs: ChatTab[], activeTabId = get().activeTabId) => {
    set({ tabs, activeTabId });
    save(tabs);
  };
  return {
    tabs: [],
    activeTabId: null,
    saveError: null,
    loaded: false,
    // Read once per page life; each visit of the chat chooses its active tab anew.
    load: () =>
      set(get().loaded ? { activeTabId: null } : { tabs: parseTabs(storage()?.getItem(CHAT_TABS_KEY) ?? null), activeTabId: null, loaded: true }),
    createTab: (projectPath, name) => {
      const now = Date.now();
      const tab: ChatTab = {
        id: newChatTabId(now),
        name: name ?? defaultTabName(projectPath),
        projectPath,
        messages: [],
        usedTokens: 0,
        createdAt: now,
        lastMessageAt: now,
      };
      update([...get().tabs, tab], tab.id);
      return tab.id;
    },
    removeTab: (id) => {
      const { tabs, activeTabId } = get();
      update(tabs.filter((tab) => tab.id !== id), activeAfterRemoval(tabs, activeTabId, id));
    },
    setActiveTab: (id) => set({ activeTabId: id }),
    getActiveTab: () => get().tabs.find((tab) => tab.id === get().activeTabId) ?? null,
    getActiveMessages: () => get().getActiveTab()?.messages ?? [],
    addMessage: (message) => {
      const { activeTabId } = get();
      if (activeTabId !== null) get().addMessageTo(activeTabId, message);
    },
    addMessageTo: (tabId, message) => {
      const { tabs } = get();
      if (!tabs.some((tab) => tab.id === tabId)) return;
      update(tabs.map((tab) => (tab.id === tabId ? withMessage(tab, message) : tab)));
    },
    clearMessages: () => {
      const { tabs, activeTabId } = get();
      update(tabs.map((tab) => (tab.id === activeTabId ? { ...tab, messages: [] } : tab)));
    },
  };
});
