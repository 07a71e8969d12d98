import { describe, expect, test } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import { browseErrorText, expandPlace, sortEntries, type DirectoryEntry } from "@/stores/projects/browse";
import {
  loadMarketplace,
  marketplaceRecord,
  matchesSearch as marketplaceMatches,
  pickMarketplaceInstallation,
  shownDescription,
  shownName,
  type MarketplaceServer,
} from "../marketplace";
import { buildHttpRecord, buildStdioRecord, splitCommand, type HttpForm } from "../record-builders";
import { badgesOf, filterRecent, formatAge, secondLine } from "../recent-list";
import type { ProjectRecord } from "@/project-records/types";

const NOW = new Date("2025-03-01T10:00:00.000Z");

describe("stdio records", () => {
  test.each([
    ["npx -y  demo-server   --port 3000", "npx", ["-y", "demo-server", "--port", "3000"]],
    ["  node\tserver.mjs \n", "node", ["server.mjs"]],
    ['uvx "my server"', "uvx", ['"my', 'server"']],
    ["single", "single", []],
  ])("%j splits into %s %j", (line, command, args) => {
    expect(splitCommand(line)).toEqual({ command, args });
  });

  test.each([
    ["a later row with the same key wins; key trimmed, value as typed", [{ key: " K ", value: "1" }, { key: "K", value: " 2 " }], { K: " 2 " }],
    ["a blank key is ignored", [{ key: "  ", value: "x" }, { key: "A", value: "" }], { A: "" }],
    ["no usable row: no env", [{ key: "", value: "x" }], undefined],
    ["no rows: no env", [], undefined],
  ])("env: %s", (_name, envRows, env) => {
    const record = buildStdioRecord({ name: "  My Server ", commandLine: "npx demo", envRows }, NOW);
    expect(record).toEqual({
      name: "My Server",
      path: "stdio://My Server",
      hasWidgets: false,
      widgetsPort: 0,
      mcpServerPath: "",
      connectionType: "stdio",
      command: "npx",
      args: ["demo"],
      ...(env ? { env } : {}),
      lastConnected: "2025-03-01T10:00:00.000Z",
    });
    expect("env" in record).toBe(env !== undefined);
  });
});

describe("HTTP records", () => {
  const form = (patch: Partial<HttpForm>): HttpForm => ({
    name: "Remote",
    url: " http://127.0.0.1:8080/mcp ",
    auth: "none",
    token: "",
    headerRows: [],
    ...patch,
  });

  test.each([
    ["bearer with a trimmed token", { auth: "bearer", token: "  abc " }, { Authorization: "Bearer abc" }],
    ["bearer with a blank token and no rows: no headers", { auth: "bearer", token: "   " }, undefined],
    ["a token typed but None chosen is not sent", { auth: "none", token: "abc" }, undefined],
    [
      "the bearer header first, then the rows",
      { auth: "bearer", token: "abc", headerRows: [{ key: " X-Team ", value: " a " }, { key: " ", value: "dropped" }] },
      { Authorization: "Bearer abc", "X-Team": " a " },
    ],
    [
      "an Authorization row replaces the bearer header",
      { auth: "bearer", token: "abc", headerRows: [{ key: "Authorization", value: "Basic xyz" }] },
      { Authorization: "Basic xyz" },
    ],
  ] as const)("%s", (_name, patch, headers) => {
    const record = buildHttpRecord(form(patch as Partial<HttpForm>), NOW);
    expect(record).toEqual({
      name: "Remote",
      path: "http://Remote",
      hasWidgets: false,
      widgetsPort: 0,
      mcpServerPath: "",
      connectionType: "http",
      url: "http://127.0.0.1:8080/mcp",
      ...(headers ? { headers } : {}),
      lastConnected: "2025-03-01T10:00:00.000Z",
    });
    if (headers) expect(Object.keys(record.headers!)).toEqual(Object.keys(headers));
  });
});

describe("marketplace installations", () => {
  const inst = (command: string, args?: string[], env?: Record<string, string>) => ({ command, ...(args ? { args } : {}), ...(env ? { env } : {}) });
  test.each([
    ["docker and npm: npm", { docker: inst("docker"), npm: inst("npx", ["-y", "pkg"]) }, "npx", ["-y", "pkg"]],
    ["docker, custom, uvx: uvx", { docker: inst("docker"), custom: inst("c"), uvx: inst("uvx", ["t"]) }, "uvx", ["t"]],
    ["docker and custom: custom", { docker: inst("docker"), custom: inst("c") }, "c", []],
    ["docker only", { docker: inst("docker", ["run"]) }, "docker", ["run"]],
    ["only unknown kinds: the first listed", { binary: inst("first"), script: inst("second") }, "first", []],
  ])("%s", (_name, installations, command, args) => {
    expect(pickMarketplaceInstallation("x", { installations })).toEqual({ command, args, envKeys: [] });
  });

  test("no installations or an empty set gives nothing", () => {
    expect(pickMarketplaceInstallation("x", {})).toBeNull();
    expect(pickMarketplaceInstallation("x", { installations: {} })).toBeNull();
  });

  test("variables: the installation's env keys in order, then required arguments not yet listed", () => {
    const server: MarketplaceServer = {
      installations: { npm: inst("npx", [], { API_KEY: "", TOKEN: "" }) },
      arguments: {
        REGION: { description: "Region", example: "eu", required: true },
        API_KEY: { description: "Key", example: "k_1", required: true },
        UNITS: { description: "optional", required: false },
      },
    };
    expect(pickMarketplaceInstallation("x", server)!.envKeys).toEqual([
      { key: "API_KEY", description: "Key", example: "k_1" },
      { key: "TOKEN", description: "", example: "" },
      { key: "REGION", description: "Region", example: "eu" },
    ]);
  });

  test("names, descriptions and search", () => {
    expect(shownName("id", { display_name: "Shown", name: "n" })).toBe("Shown");
    expect(shownName("id", { name: "n" })).toBe("n");
    expect(shownName("id", {})).toBe("id");
    expect(shownDescription({})).toBe("MCP server");
    const entry = { id: "w", server: { display_name: "Weather", description: "Forecasts", categories: ["data", "geo maps"] } };
    for (const hit of ["", "  WEATH ", "forecast", "a geo", "data geo"]) expect(marketplaceMatches(entry, hit)).toBe(true);
    expect(marketplaceMatches(entry, "files")).toBe(false);
  });

  test("the record: with variables every one is sent, blanks as empty strings", () => {
    const picked = { command: "npx", args: ["-y", "pkg"], envKeys: [{ key: "A", description: "", example: "" }] };
    expect(marketplaceRecord("Weather", picked, { A: "" }, NOW)).toMatchObject({ path: "stdio://Weather", command: "npx", env: { A: "" } });
    expect("env" in marketplaceRecord("Weather", { ...picked, envKeys: [] }, undefined, NOW)).toBe(false);
  });
});

describe("loading the marketplace list from the local stand-in", () => {
  const stand = useStandIn("marketplace");

  test("entries come in the object's order, from /api/servers.json", async () => {
    const entries = await loadMarketplace(stand.origin + "/");
    expect(entries.map((e) => shownName(e.id, e.server))).toEqual([
      "Weather Forecasts", "Named Files", "id-only-server", "Docs Only", "Bare Entry", "Fixture Echo",
    ]);
    const weather = pickMarketplaceInstallation(entries[0].id, entries[0].server)!;
    expect(weather.command).toBe("npx");
    expect(weather.envKeys.map((k) => k.key)).toEqual(["API_KEY", "REGION"]);
    expect((await stand.requests()).map((r) => `${r.method} ${r.path}`)).toEqual(["GET /api/servers.json"]);
  });

  test("failures: the status of a non-OK answer, the message of an error, a fixed text otherwise", async () => {
    await stand.state({ unavailable: true });
    await expect(loadMarketplace(stand.origin)).rejects.toThrow(/^Failed to load marketplace: 503$/);
    await expect(loadMarketplace("http://127.0.0.1:9", async () => Promise.reject("offline"))).rejects.toThrow(
      /^Failed to load marketplace$/,
    );
    await expect(
      loadMarketplace("http://x", async () => Promise.reject(new TypeError("Failed to fetch"))),
    ).rejects.toThrow(/^Failed to fetch$/);
  });
});

describe("folder browsing", () => {
  const entry = (name: string, is_dir: boolean, is_zandor_project = false): DirectoryEntry => ({ name, path: `/h/${name}`, is_dir, is_zandor_project });
  test("folders first, then by name in the locale's collation; the command's order is not kept", () => {
    const sorted = sortEntries([entry("b.txt", false), entry("Zeta", true), entry("proj", true, true), entry("alpha", true), entry("a.md", false)]);
    expect(sorted.map((e) => e.name)).toEqual(["alpha", "proj", "Zeta", "a.md", "b.txt"]);
  });

  test("a rejected text is not shown; an error object's message is", () => {
    expect(browseErrorText("Directory does not exist: /secret")).toBe("Failed to browse directory");
    expect(browseErrorText(new Error("Cannot invoke"))).toBe("Cannot invoke");
  });

  test("quick places replace the first ~ only, whatever the home folder holds", () => {
    expect(expandPlace("~/work", "/home/$&u")).toBe("/home/$&u/work");
    expect(expandPlace("~/a~b", "/h")).toBe("/h/a~b");
  });
});

describe("the connection screen's list", () => {
  const at = (minutes: number) => new Date(NOW.getTime() - minutes * 60000).toISOString();
  test.each([
    [0.5, "just now"],
    [-5, "just now"],
    [59, "59m ago"],
    [90, "1h ago"],
    [23 * 60 + 59, "23h ago"],
    [24 * 60, "1d ago"],
    [7 * 24 * 60, "1w ago"],
    [34 * 24 * 60, "4w ago"],
    [35 * 24 * 60, "1mo ago"],
    [65 * 24 * 60, "2mo ago"],
  ])("%s minutes ago reads %s", (minutes, text) => {
    expect(formatAge(at(minutes), NOW.getTime())).toBe(text);
  });

  test("no time or a broken one: no age", () => {
    expect(formatAge(undefined, NOW.getTime())).toBe("");
    expect(formatAge("yesterday", NOW.getTime())).toBe("");
  });

  const project: ProjectRecord = { name: "demo", path: "/home/user/work/demo" };
  const stdio: ProjectRecord = { name: "Tool", path: "stdio://Tool", connectionType: "stdio", command: "node", args: ["a.mjs", "--x"] };
  const http: ProjectRecord = { name: "Api", path: "http://Api", connectionType: "http", url: "http://127.0.0.1:1/MCP" };

  test("badges and second lines by type", () => {
    expect([badgesOf(project), badgesOf(stdio), badgesOf(http)]).toEqual([["STDIO", "PATH"], ["STDIO"], ["HTTP", "URL"]]);
    expect([secondLine(project, "/home/user"), secondLine(stdio), secondLine(http)]).toEqual([
      "~/work/demo",
      "node a.mjs --x",
      "http://127.0.0.1:1/MCP",
    ]);
    expect(secondLine({ name: "r", path: "/root" }, "/home/user")).toBe("/root");
    expect(secondLine({ name: "s", path: "stdio://s", connectionType: "stdio" })).toBe("");
  });

  test.each([
    ["a project right in HOME", "/tmp/h2/x", "/tmp/h2", "~/x"],
    ["HOME with a trailing slash", "/tmp/h2/x", "/tmp/h2/", "~/x"],
    ["deeper under HOME", "/tmp/h2/work/a/demo", "/tmp/h2", "~/work/a/demo"],
    ["HOME itself", "/tmp/h2", "/tmp/h2", "~"],
    ["HOME itself, written with a slash", "/tmp/h2/", "/tmp/h2", "~"],
    ["a sibling whose name starts with HOME's", "/tmp/h2x/y", "/tmp/h2", "/tmp/h2x/y"],
    ["outside HOME", "/srv/app", "/tmp/h2", "/srv/app"],
    ["HOME not known", "/tmp/h2/x", null, "/tmp/h2/x"],
    ["HOME the root", "/x/y", "/", "~/x/y"],
  ])("a project path's line: %s", (_case, path, home, shown) => {
    expect(secondLine({ name: "p", path }, home)).toBe(shown);
  });

  test("filter by type, then a search over name, path and URL, lower-cased but not trimmed", () => {
    const list = [project, stdio, http];
    expect(filterRecent([project], "stdio", "")).toEqual([]);
    expect(filterRecent(list, "all", "")).toEqual(list);
    expect(filterRecent(list, "http", "")).toEqual([http]);
    expect(filterRecent(list, "all", "mcp")).toEqual([http]);
    expect(filterRecent(list, "all", "WORK/")).toEqual([project]);
    expect(filterRecent(list, "all", "   ")).toEqual(list);
    expect(filterRecent(list, "all", " demo")).toEqual([]);
  });
});
