import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { api } from "@/clients/mcp";
import { useChatTools } from "../use-chat-tools";

type Listed = Awaited<ReturnType<typeof api.getTools>>;

function deferred() {
  let resolve!: (value: Listed) => void;
  const promise = new Promise<Listed>((r) => (resolve = r));
  return { promise, resolve };
}

afterEach(() => vi.restoreAllMocks());

describe("the tools a chat offers", () => {
  test("a slow load for the previous project never replaces the current project's tools", async () => {
    const loads: Record<string, ReturnType<typeof deferred>> = { "/w/alpha": deferred(), "/w/beta": deferred() };
    let active = "";
    vi.spyOn(api, "setActiveProject").mockImplementation((key: string) => void (active = key));
    vi.spyOn(api, "getTools").mockImplementation(() => loads[active].promise);
    vi.spyOn(api, "getPrompts").mockResolvedValue({ prompts: [] } as never);
    vi.spyOn(api, "getWidgetsPort").mockReturnValue(null as never);

    const { result, rerender } = renderHook(({ path }) => useChatTools(path, true, path), { initialProps: { path: "/w/alpha" } });
    rerender({ path: "/w/beta" });
    await act(async () => loads["/w/beta"].resolve({ tools: [{ name: "beta_tool" }] } as Listed));
    await act(async () => loads["/w/alpha"].resolve({ tools: [{ name: "alpha_tool" }] } as Listed));
    expect(result.current.tools.map((t) => [t.name, t.projectPath])).toEqual([["beta_tool", "/w/beta"]]);

    // While the next project's list is still loading, the previous one is not offered.
    loads["/w/alpha"] = deferred();
    rerender({ path: "/w/alpha" });
    expect(result.current.tools).toEqual([]);
    await act(async () => loads["/w/alpha"].resolve({ tools: [{ name: "alpha_tool" }] } as Listed));
    await waitFor(() => expect(result.current.tools.map((t) => t.name)).toEqual(["alpha_tool"]));
  });
});
