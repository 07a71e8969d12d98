import { beforeEach, describe, expect, it, vi } from "vitest";
import { ownLists } from "../own-lists";
import { useProjectStore } from "../store";

const record = (path: string) => ({ name: path, path, widgetsPort: 0 });

// A client whose active connection is `projectPath`: the lists must go by the tab's key all the same.
function fakeClient(projectPath: string | null) {
  return {
    projectPath,
    getTools: vi.fn(async (options: { key?: string | null }) => ({ tools: [{ name: `tool of ${options.key}` }] })),
    getResources: vi.fn(async () => ({ resources: [{ uri: "r" }] })),
    getPrompts: vi.fn(async () => ({ prompts: [{ name: "p" }] })),
    getToolsFromAllProjects: vi.fn(async () => ({ tools: [{ name: "all" }] })),
    getResourcesFromAllProjects: vi.fn(async () => ({ resources: [] })),
    getPromptsFromAllProjects: vi.fn(async () => ({ prompts: [] })),
  };
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  const s = useProjectStore.getState();
  for (const tab of [...s.tabs]) s.removeTab(tab.id);
  s.setAllMode(false);
});

describe("a tab's lists", () => {
  it.each([
    ["connecting", { isConnecting: true }],
    ["failed", { connectionError: "Connection failed" }],
    ["disconnected", {}],
  ])("a %s tab never gets the previously active server's lists", async (_name, fields) => {
    const s = useProjectStore.getState();
    const old = s.addTab(record("stdio://old"));
    s.updateTabConnection(old, { isConnected: true });
    const fresh = s.addTab(record("stdio://new"));
    s.updateTabConnection(fresh, fields);
    const client = fakeClient("stdio://old"); // the client still points at the old server
    const lists = ownLists(client as never);
    expect(await lists.getTools()).toEqual({ tools: [] });
    expect(await lists.getResources()).toEqual({ resources: [] });
    expect(await lists.getPrompts()).toEqual({ prompts: [] });
    expect(client.getTools).not.toHaveBeenCalled();
  });

  it("a connected tab gets its own server's lists, and an answer that outlives its tab is dropped", async () => {
    const s = useProjectStore.getState();
    const a = s.addTab(record("stdio://a"));
    s.updateTabConnection(a, { isConnected: true });
    s.addTab(record("stdio://b"));
    s.setActiveTab(a);
    const client = fakeClient("stdio://b"); // the client points at the other tab's server
    const lists = ownLists(client as never);
    expect(await lists.getTools()).toEqual({ tools: [{ name: "tool of stdio://a" }] });
    expect(client.getTools).toHaveBeenCalledWith({ key: "stdio://a" });

    const pending = lists.getTools();
    s.addTab(record("stdio://c")); // the user moved on before the answer came
    expect(await pending).toEqual({ tools: [] });
  });

  it("the all-projects mode goes to every connection", async () => {
    const s = useProjectStore.getState();
    s.addTab(record("stdio://a"));
    s.setAllMode(true);
    const client = fakeClient(null);
    expect(await ownLists(client as never).getToolsFromAllProjects()).toEqual({ tools: [{ name: "all" }] });
  });
});
