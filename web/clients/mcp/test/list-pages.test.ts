import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "@/native/shell/core";
import { failuresText } from "@/clients/mcp-transport/list-failures";
import {
  failedPageText,
  followPages,
  LIST_PAGE_LIMIT,
  repeatedCursorText,
  tooManyPagesText,
  type ListMethod,
} from "../list-pages";
import { LumbraApi } from "../lumbra-api";
import { useTrafficLogStore } from "@/clients/mcp-transport/traffic-log";
import { installFakeDesktop, settle, type FakeDesktop } from "./fake-desktop";

type Page = Record<string, unknown>;
const names = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => ({ name: `t${from + i}` }));

describe("following a list's pages", () => {
  // Each case: the pages the server answers by cursor, what the list then holds and why it stopped.
  const cases: Array<{ name: string; pages: Record<string, Page | Error>; items: number; stop?: string; asked: string[] }> = [
    { name: "one page", pages: { "": { tools: names(1, 3) } }, items: 3, asked: [] },
    {
      name: "three pages until the cursor is absent",
      pages: { "": { tools: names(1, 2), nextCursor: "b" }, b: { tools: names(3, 4), nextCursor: "c" }, c: { tools: names(5, 5) } },
      items: 5,
      asked: ["b", "c"],
    },
    {
      name: "a null or empty cursor is the last page",
      pages: { "": { tools: names(1, 1), nextCursor: "b" }, b: { tools: names(2, 2), nextCursor: "" } },
      items: 2,
      asked: ["b"],
    },
    {
      name: "a cursor given again",
      pages: { "": { tools: names(1, 2), nextCursor: "b" }, b: { tools: names(3, 4), nextCursor: "b" } },
      items: 4,
      stop: repeatedCursorText("tools/list", 2),
      asked: ["b"],
    },
    {
      name: "a cursor that comes round after others",
      pages: { "": { tools: [], nextCursor: "b" }, b: { tools: names(1, 1), nextCursor: "c" }, c: { tools: names(2, 2), nextCursor: "b" } },
      items: 2,
      stop: repeatedCursorText("tools/list", 3),
      asked: ["b", "c"],
    },
    {
      name: "a later page that fails keeps the pages before it",
      pages: { "": { tools: names(1, 2), nextCursor: "b" }, b: new Error("MCP error -32602: Unknown cursor: b") },
      items: 2,
      stop: failedPageText("tools/list", 2, "MCP error -32602: Unknown cursor: b"),
      asked: ["b"],
    },
    {
      name: "a later page without its list",
      pages: { "": { tools: names(1, 2), nextCursor: "b" }, b: { nextCursor: "c" } },
      items: 2,
      stop: failedPageText("tools/list", 2, "The server's tools/list answer has no list of tools"),
      asked: ["b"],
    },
  ];

  it.each(cases)("$name", async ({ pages, items, stop, asked }) => {
    const cursors: string[] = [];
    const ask = async (cursor: string) => {
      cursors.push(cursor);
      const page = pages[cursor];
      if (page instanceof Error) throw page;
      return page;
    };
    const first = pages[""];
    const listed = await followPages("tools/list", first, ask);
    const tools = (listed.result as { tools: Page[] }).tools;
    expect(tools.map((t) => t.name)).toEqual(names(1, items).map((t) => t.name));
    expect(listed.stop).toBe(stop);
    expect(cursors).toEqual(asked);
    // The whole list carries no cursor of its own; a list of one page is its answer unchanged.
    expect(listed.result).not.toHaveProperty("nextCursor");
    if (asked.length === 0) expect(listed.result).toBe(first);
  });

  it("stops at the bound with the pages read, and keeps the first answer's other members", async () => {
    let asked = 0;
    const listed = await followPages(
      "prompts/list",
      { prompts: [{ name: "p0" }], nextCursor: "0", _meta: { x: 1 } },
      async (cursor) => ({ prompts: [{ name: `p${++asked}` }], nextCursor: String(Number(cursor) + 1) }),
    );
    expect(asked).toBe(LIST_PAGE_LIMIT - 1);
    expect((listed.result as { prompts: unknown[] }).prompts).toHaveLength(LIST_PAGE_LIMIT);
    expect(listed.result).toMatchObject({ _meta: { x: 1 } });
    expect(listed.stop).toBe(tooManyPagesText("prompts/list"));
    expect(listed.stop).toBe("The server's prompts/list has more than 100 pages: showing the first 100");
  });

  it("a first answer without its list is the server's fault, not an empty list", async () => {
    const ask = vi.fn();
    for (const method of ["tools/list", "resources/list", "resources/templates/list", "prompts/list"] as ListMethod[]) {
      await expect(followPages(method, { nextCursor: "b" }, ask)).rejects.toThrow(/^The server's .* answer has no list of /);
    }
    expect(ask).not.toHaveBeenCalled();
  });
});

describe("lists in pages, for every caller", () => {
  let desktop: FakeDesktop;
  let api: LumbraApi;
  // Pages of `size` items by method, numbered from 1; cursor "method:k" asks for page k.
  let served: Record<string, { member: string; count: number; size: number; repeat?: boolean }>;
  let sent: Array<Record<string, unknown>>;
  let answer: (a: Record<string, unknown>) => { ok: unknown } | { err: string };

  beforeEach(() => {
    vi.useFakeTimers();
    desktop = installFakeDesktop();
    api = new LumbraApi({ listen: async () => () => {} });
    useTrafficLogStore.getState().clear();
    for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
    served = {
      "tools/list": { member: "tools", count: 60, size: 20 },
      "resources/list": { member: "resources", count: 75, size: 25 },
      "resources/templates/list": { member: "resourceTemplates", count: 4, size: 2 },
      "prompts/list": { member: "prompts", count: 30, size: 10 },
    };
    sent = [];
    answer = (a) => {
      sent.push(a);
      const method = String(a.method);
      const list = served[method];
      if (!list) return { ok: { jsonrpc: "2.0", id: a.id, result: {} } };
      const cursor = (a.params as { cursor?: string } | null)?.cursor;
      const at = cursor === undefined ? 0 : Number(cursor.split(":")[1]);
      const items = Array.from({ length: list.count }, (_, i) =>
        list.member === "resourceTemplates" ? { uriTemplate: `t://${i + 1}/{x}`, name: `t${i + 1}` } : { name: `${list.member}${i + 1}`, uri: `r://${i + 1}` },
      ).slice(at * list.size, (at + 1) * list.size);
      const last = Math.ceil(list.count / list.size) - 1;
      const next = list.repeat && at >= 1 ? 1 : at < last ? at + 1 : null;
      const result = { [list.member]: items, ...(next === null ? {} : { nextCursor: `${method}:${next}` }) };
      return { ok: { jsonrpc: "2.0", id: a.id, result } };
    };
    desktop.shell.on("mcp_send_message", answer);
    desktop.shell.on("mcp_http_send", answer);
  });
  afterEach(() => {
    desktop.remove();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const cursorsOf = (method: string) =>
    sent.filter((a) => a.method === method).map((a) => (a.params as { cursor?: string }).cursor ?? null);

  it("a tab's tools, resources with their templates, and prompts hold every page", async () => {
    await settle(api.connectToStdioServer("paged", "node", [], undefined, "stdio://paged"));
    const tools = await settle(api.getTools({ key: "stdio://paged" }));
    expect(tools.tools.map((t) => t.name)).toEqual(Array.from({ length: 60 }, (_, i) => `tools${i + 1}`));
    expect(tools.failures).toBeUndefined();
    expect(cursorsOf("tools/list")).toEqual([null, "tools/list:1", "tools/list:2"]);

    const resources = (await settle(api.getResources())).resources;
    expect(resources).toHaveLength(75 + 4);
    expect(resources.at(-1)).toMatchObject({ name: "t4", uri: "t://4/{x}" });
    expect((await settle(api.getPrompts())).prompts).toHaveLength(30);
    expect(cursorsOf("prompts/list")).toHaveLength(3);
    // The list the chat and the canvas get from listTools is whole too.
    expect(((await settle(api.listTools())) as { tools: unknown[] }).tools).toHaveLength(60);

    // Every page is its own request in the traffic log.
    const pages = useTrafficLogStore.getState().entries.filter((e) => e.method === "tools/list" && e.direction === "request");
    expect(pages.map((e) => e.params)).toEqual([{}, { cursor: "tools/list:1" }, { cursor: "tools/list:2" }, {}, { cursor: "tools/list:1" }, { cursor: "tools/list:2" }]);
  });

  it("a cursor that repeats stops each list with its pages read and says so once", async () => {
    for (const list of Object.values(served)) list.repeat = true;
    await settle(api.connectToStdioServer("loop", "node", [], undefined, "stdio://loop"));
    const tools = await settle(api.getTools({ key: "stdio://loop" }));
    expect(tools.tools).toHaveLength(40);
    expect(failuresText(tools)).toBe("loop: The server's tools/list repeats a cursor: showing the 2 pages read");
    expect(cursorsOf("tools/list")).toEqual([null, "tools/list:1"]);

    const resources = await settle(api.getResources());
    expect(resources.resources).toHaveLength(50 + 4);
    expect(failuresText(resources)).toBe(
      "loop: The server's resources/list repeats a cursor: showing the 2 pages read\n" +
        "loop: The server's resources/templates/list repeats a cursor: showing the 2 pages read",
    );
  });

  it("all-projects lists follow each project's pages; a stop names its project beside a failed one", async () => {
    await settle(api.connectToStdioServer("paged", "node", [], undefined, "stdio://paged"));
    await settle(api.connectToHttpServer("web", "http://127.0.0.1:9/mcp", {}, "http://web"));
    await settle(api.connectToStdioServer("dead", "node", [], undefined, "stdio://dead"));
    const plain = answer;
    desktop.shell.on("mcp_send_message", (a) => {
      if (a.connectionId === "stdio-3") return { err: "Connection not found: stdio-3" };
      if (a.connectionId === "stdio-1" && a.method === "tools/list" && (a.params as { cursor?: string }).cursor === "tools/list:2") {
        return { ok: { jsonrpc: "2.0", id: a.id, error: { code: -32603, message: "backend down" } } };
      }
      return plain(a);
    });

    const all = await settle(api.getTools({ mode: "all" }));
    expect(all.tools.filter((t) => t.projectId === "stdio://paged")).toHaveLength(40);
    expect(all.tools.filter((t) => t.projectId === "http://web")).toHaveLength(60);
    expect(all.failures).toEqual([
      { projectId: "stdio://dead", projectName: "dead", message: "Connection not found: stdio-3" },
      { projectId: "stdio://paged", projectName: "paged", message: failedPageText("tools/list", 3, "backend down") },
    ]);

    const resources = await settle(api.getResourcesFromAllProjects());
    expect(resources.resources.filter((r) => r.projectId === "http://web")).toHaveLength(79);
    expect((await settle(api.getPromptsFromAllProjects())).prompts).toHaveLength(60);
  });
});
