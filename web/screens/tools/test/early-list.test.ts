import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects/store";
import { EARLY_LIST_TTL_MS, loadToolsList, startToolsList } from "../early-list";

let tab: string;
beforeEach(() => {
  vi.useFakeTimers();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false });
  tab = useProjectStore.getState().addTab({ name: "srv", path: "stdio://srv", connectionType: "stdio" });
  useProjectStore.getState().updateTabConnection(tab, { isConnected: true });
  let n = 0;
  vi.spyOn(api, "getTools").mockImplementation(async () => ({ tools: [{ name: `t${++n}` }] }));
  vi.spyOn(api, "getToolsFromAllProjects").mockImplementation(async () => ({ tools: [{ name: "all" }] }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the list asked for at the click", () => {
  it("is the screen's first load, once; a later load asks again", async () => {
    startToolsList();
    expect(await loadToolsList()).toEqual({ tools: [{ name: "t1" }] });
    expect(await loadToolsList()).toEqual({ tools: [{ name: "t2" }] });
    expect(api.getTools).toHaveBeenCalledTimes(2);
  });

  it.each([
    [
      "another tab became active",
      () => {
        const other = useProjectStore.getState().addTab({ name: "b", path: "stdio://b", connectionType: "stdio" });
        useProjectStore.getState().updateTabConnection(other, { isConnected: true });
      },
    ],
    ["all-projects mode was chosen", () => useProjectStore.getState().setAllMode(true)],
    ["the screen came too late", () => vi.advanceTimersByTime(EARLY_LIST_TTL_MS + 1)],
  ])("is not taken when %s", async (_, change) => {
    startToolsList();
    change();
    await loadToolsList();
    expect(vi.mocked(api.getTools).mock.calls.length + vi.mocked(api.getToolsFromAllProjects).mock.calls.length).toBe(2);
  });

  it("is not asked for without a connection, and a failure goes to the screen that takes it", async () => {
    useProjectStore.getState().updateTabConnection(tab, { isConnected: false });
    startToolsList();
    expect(api.getTools).not.toHaveBeenCalled();
    useProjectStore.getState().updateTabConnection(tab, { isConnected: true });
    vi.mocked(api.getTools).mockRejectedValueOnce(new Error("gone"));
    startToolsList();
    await vi.advanceTimersByTimeAsync(0);
    await expect(loadToolsList()).rejects.toThrow("gone");
  });
});
