import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { useProjectStore } from "@/stores/projects";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { OAuthDiscoveryListener } from "../OAuthDiscoveryListener";

let shell: FakeShell;
const discovery = { type: "oauth", port: 3005 };

beforeEach(() => {
  vi.useFakeTimers();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null });
  shell = installFakeShell();
  shell.on("event:listen", () => ({ ok: 1 }));
  shell.on("get_all_oauth_discoveries", () => ({ ok: { "/work/demo": discovery } }));
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  shell.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const polls = () => shell.calls.filter((call) => call.cmd === "get_all_oauth_discoveries").length;

it("attaches a record detected before its tab once the tab appears", async () => {
  render(<OAuthDiscoveryListener />);
  await act(() => vi.advanceTimersByTimeAsync(10));
  shell.emit("oauth-discovery", { projectPath: "/work/demo", discovery });
  await act(() => vi.advanceTimersByTimeAsync(1000));
  await vi.waitFor(() => expect(polls()).toBe(1));
  await act(() => vi.advanceTimersByTimeAsync(10));
  expect(useProjectStore.getState().tabs).toEqual([]);

  let id = "";
  act(() => {
    id = useProjectStore.getState().addTab({ name: "demo", path: "/work/demo" });
  });
  await act(() => vi.advanceTimersByTimeAsync(900));
  expect(polls()).toBe(1);
  expect(useProjectStore.getState().tabs[0].auth.oauthDiscovery).toBeUndefined();
  await act(() => vi.advanceTimersByTimeAsync(200));
  await vi.waitFor(() => expect(useProjectStore.getState().tabs.find((tab) => tab.id === id)?.auth.oauthDiscovery).toEqual(discovery));

  // The event for a path that has a tab attaches at once.
  shell.emit("oauth-discovery", { projectPath: "/work/demo", discovery: { ...discovery, port: 4000 } });
  await vi.waitFor(() => expect(useProjectStore.getState().tabs[0].auth.oauthDiscovery).toEqual({ ...discovery, port: 4000 }));
});
