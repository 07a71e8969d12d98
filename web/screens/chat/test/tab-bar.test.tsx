// The chat tab bar as assistive technology and the keyboard meet it: the
// tabs are the focusable elements themselves, one Tab stop for the row, the
// arrows, Home and End move and choose, Delete closes the focused tab.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { press } from "@/test-support/keys";
import { useProjectStore } from "@/stores/projects/store";
import { ChatTabBar } from "../ChatTabBar";
import { useChatTabStore } from "../tab-store";

beforeEach(() => {
  localStorage.clear();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: true, recentProjects: [] });
  useChatTabStore.setState({ tabs: [], activeTabId: null, loaded: true });
  for (const name of ["One", "Two", "Three"]) useChatTabStore.getState().createTab(null, name);
});
afterEach(() => cleanup());

const tabs = () => within(screen.getByRole("tablist", { name: "Chat tabs" })).getAllByRole("tab");
const named = (name: string) => screen.getByRole("tab", { name });

describe("the chat tab bar", () => {
  test("only tabs sit in the tab list, and only the chosen one is a Tab stop", () => {
    render(<ChatTabBar />);
    expect(tabs().map((t) => [t.textContent, t.getAttribute("aria-selected"), t.tabIndex])).toEqual([
      ["One", "false", -1],
      ["Two", "false", -1],
      ["Three", "true", 0],
    ]);
    // The pointer's close marks are there but are not part of what is read out in the list.
    const list = screen.getByRole("tablist");
    expect(within(list).queryAllByRole("button")).toEqual([]);
    expect(list.querySelectorAll('[title="Close tab"]')).toHaveLength(3);
    // Its click still closes the tab.
    fireEvent.click(list.querySelectorAll('[title="Close tab"]')[0]);
    expect(tabs().map((t) => t.textContent)).toEqual(["Two", "Three"]);
  });

  test("arrows wrap round, Home and End jump, each choosing the tab it lands on", () => {
    render(<ChatTabBar />);
    named("Three").focus();
    const steps: [string, string][] = [
      ["ArrowRight", "One"],
      ["ArrowRight", "Two"],
      ["ArrowLeft", "One"],
      ["ArrowLeft", "Three"],
      ["Home", "One"],
      ["End", "Three"],
    ];
    for (const [key, landed] of steps) {
      act(() => press(key));
      expect(document.activeElement, key).toBe(named(landed));
      expect(named(landed).getAttribute("aria-selected"), key).toBe("true");
      expect(named(landed).tabIndex).toBe(0);
    }
  });

  test("Delete closes the focused tab and the focus goes to the tab chosen in its place; the last tab stays", () => {
    render(<ChatTabBar />);
    named("Two").focus();
    act(() => press("Delete"));
    expect(tabs().map((t) => t.textContent)).toEqual(["One", "Three"]);
    expect(document.activeElement).toBe(named("Three"));
    act(() => press("Home"));
    act(() => press("Delete"));
    expect(tabs().map((t) => t.textContent)).toEqual(["Three"]);
    expect(document.activeElement).toBe(named("Three"));
    act(() => press("Delete"));
    expect(tabs().map((t) => t.textContent)).toEqual(["Three"]);
    expect(named("Three").hasAttribute("aria-keyshortcuts")).toBe(false);
  });

  test("the new-tab menu takes the focus, moves with the arrows, and Escape closes it back onto its button", () => {
    useProjectStore.setState({
      tabs: [{ id: "p1", project: { name: "alpha", path: "/p/alpha" }, isConnected: true } as never],
    });
    render(<ChatTabBar />);
    const opener = screen.getByRole("button", { name: "New chat tab" });
    opener.focus();
    fireEvent.click(opener);
    expect(opener.getAttribute("aria-expanded")).toBe("true");
    const items = () => within(screen.getByRole("menu", { name: "New Chat Tab" })).getAllByRole("menuitem");
    expect(items().map((i) => i.textContent)).toEqual(["All Projects", "alpha"]);
    expect(document.activeElement).toBe(items()[0]);
    act(() => press("ArrowDown"));
    expect(document.activeElement).toBe(items()[1]);
    act(() => press("ArrowDown"));
    expect(document.activeElement).toBe(items()[0]);
    act(() => press("End"));
    expect(document.activeElement).toBe(items()[1]);
    act(() => press("Escape"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
