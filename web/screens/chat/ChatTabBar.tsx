"use client";

// The chat tabs above the conversation, with the "New chat tab" menu.
import { Plus, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useProjectStore } from "@/stores/projects";
import { useModal } from "@/ui/modal";
import { visibleTabs } from "./chat-tabs";
import { useChatTabStore } from "./tab-store";

export function ChatTabBar() {
  const tabs = useChatTabStore((s) => s.tabs);
  const activeTabId = useChatTabStore((s) => s.activeTabId);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const activePath = useProjectStore((s) => s.project?.path ?? null);
  const projectTabs = useProjectStore((s) => s.tabs);
  const connected = projectTabs.filter((tab) => tab.isConnected);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement | null>(null);
  // The menu opens as every dialog does: the focus moves to its first entry,
  // Tab stays inside, Escape closes it and the focus goes back to its button.
  const menuPanel = useModal<HTMLDivElement>(() => setMenuOpen(false));
  const tabRefs = useRef(new Map<string, HTMLButtonElement>());
  // Set when Delete closed the focused tab: the focus goes to the tab shown in its place.
  const focusActive = useRef(false);
  const shown = visibleTabs(tabs, isAllMode, activePath);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (event: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [menuOpen]);

  useEffect(() => {
    if (!focusActive.current || activeTabId === null) return;
    focusActive.current = false;
    tabRefs.current.get(activeTabId)?.focus();
  }, [tabs, activeTabId]);

  if (shown.length === 0 && !menuOpen) return null;
  const create = (path: string | null, name: string) => {
    useChatTabStore.getState().createTab(path, name);
    setMenuOpen(false);
  };
  // Up and Down (round), Home and End move between the menu's entries.
  const moveInMenu = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('[role="menuitem"]'));
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next =
      event.key === "ArrowDown" ? (at + 1) % items.length
      : event.key === "ArrowUp" ? (at - 1 + items.length) % items.length
      : event.key === "Home" ? 0
      : event.key === "End" ? items.length - 1
      : -1;
    if (next < 0 || items.length === 0) return;
    event.preventDefault();
    items[next].focus();
  };

  const activate = (id: string) => useChatTabStore.getState().setActiveTab(id);
  const closable = shown.length > 1;
  const stop = shown.some((tab) => tab.id === activeTabId) ? activeTabId : shown[0]?.id;

  // One Tab stop for the row of tabs; the arrows, Home and End move between
  // them, and Delete closes the one that has the focus.
  const onTabKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const last = shown.length - 1;
    const moves: Record<string, number> = { ArrowRight: index === last ? 0 : index + 1, ArrowLeft: index === 0 ? last : index - 1, Home: 0, End: last };
    const to = moves[event.key];
    if (to !== undefined) {
      event.preventDefault();
      activate(shown[to].id);
      tabRefs.current.get(shown[to].id)?.focus();
    } else if (event.key === "Delete" && closable) {
      event.preventDefault();
      useChatTabStore.getState().removeTab(shown[index].id);
      focusActive.current = true;
    }
  };

  return (
    <div className="flex items-center gap-1 border-b px-2 py-1">
      <div className="flex items-center gap-1" role="tablist" aria-label="Chat tabs">
        {shown.map((tab, index) => (
          <div
            key={tab.id}
            className={`flex items-center gap-1 rounded px-2 py-1 text-sm ${tab.id === activeTabId ? "bg-muted font-medium" : "text-muted-foreground"}`}
          >
            <button
              ref={(node) => {
                if (node) tabRefs.current.set(tab.id, node);
                else tabRefs.current.delete(tab.id);
              }}
              type="button"
              role="tab"
              aria-selected={tab.id === activeTabId}
              aria-keyshortcuts={closable ? "Delete" : undefined}
              tabIndex={tab.id === stop ? 0 : -1}
              onClick={() => activate(tab.id)}
              onKeyDown={(event) => onTabKey(event, index)}
            >
              {tab.name}
            </button>
            {/* The pointer's close mark; from the keyboard a tab closes with Delete, so the row stays tabs only. */}
            {closable && (
              <button
                type="button"
                aria-hidden="true"
                tabIndex={-1}
                title="Close tab"
                onClick={() => useChatTabStore.getState().removeTab(tab.id)}
              >
                <X className="h-3 w-3" />
              </button>
            )}
          </div>
        ))}
      </div>
      <div className="relative" ref={menuRef}>
        <button
          type="button"
          aria-label="New chat tab"
          title="New chat tab"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          className="rounded p-1"
          onClick={() => setMenuOpen((o) => !o)}
        >
          <Plus className="h-4 w-4" />
        </button>
        {menuOpen && (
          <div
            ref={menuPanel}
            className="absolute left-0 top-full z-20 mt-1 w-56 rounded border bg-background p-1 shadow"
            role="menu"
            aria-label="New Chat Tab"
            tabIndex={-1}
            onKeyDown={moveInMenu}
          >
            <div className="px-2 py-1 text-xs font-semibold" role="presentation">
              New Chat Tab
            </div>
            <button
              type="button"
              role="menuitem"
              data-autofocus
              className="block w-full px-2 py-1 text-left text-sm"
              onClick={() => create(null, "Chat - All Projects")}
            >
              All Projects
            </button>
            {connected.length > 0 && (
              <div className="px-2 py-1 text-xs text-muted-foreground" role="presentation">
                Project-Specific
              </div>
            )}
            {connected.map((tab) => (
              <button
                key={tab.id}
                type="button"
                role="menuitem"
                className="block w-full px-2 py-1 text-left text-sm"
                onClick={() => create(tab.project.path, `Chat - ${tab.project.name}`)}
              >
                {tab.project.name}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
