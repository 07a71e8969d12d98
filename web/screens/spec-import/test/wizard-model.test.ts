import { describe, expect, test } from "vitest";
import type { ParsedApi, ParsedSpec } from "@/clients/spec-import/types";
import {
  allApiIds,
  canGenerate,
  generationConfig,
  initialFeatures,
  initialProjectName,
  progressPercent,
  projectNameProblem,
  startLines,
  statusLine,
  toggleApi,
  toggleCollection,
  totalApis,
  type GenerationStatus,
  type LogEntry,
} from "../wizard-model";

const op = (id: string): ParsedApi => ({ id, name: id, method: "GET", path: `/${id}`, baseUrl: "b", parameters: [] });
const shared = op("s");
const spec: ParsedSpec = {
  id: "spec",
  title: "T",
  collections: [
    { id: "c1", name: "one", apis: [op("a"), shared] },
    { id: "c2", name: "two", apis: [shared, op("b")] },
  ],
  baseUrl: "b",
  securitySchemes: {},
  source: "openapi",
};

test.each([
  ["My Pet-Store API (Beta)!", "my-pet-store-api-beta"],
  ["!!! ***", "api-mcp-server"],
  ["", "api-mcp-server"],
  ["Café API", "caf-api"],
  ["--Lead and trail--", "lead-and-trail"],
  // The cut comes after the ends are trimmed, so the name may end in "-".
  ["abcdefghij abcdefghij abcdefghij abcdef more", "abcdefghij-abcdefghij-abcdefghij-abcdef-"],
])("title %j starts the name %j", (title, name) => {
  expect(initialProjectName(title)).toBe(name);
});

test.each([
  ["my-api", null],
  ["  spaced  ", null],
  ["", null],
  ["a/b", 'Project name cannot contain "/" or "\\"'],
  ["a\\b", 'Project name cannot contain "/" or "\\"'],
  ["..", 'Project name cannot be "." or ".."'],
  [".", 'Project name cannot be "." or ".."'],
  ["-rf", 'Project name cannot start with "-"'],
  [" -x", 'Project name cannot start with "-"'],
  ["a\0b", "Project name cannot contain a NUL character"],
])("name %j: %s", (name, problem) => {
  expect(projectNameProblem(name)).toBe(problem);
});

describe("selection", () => {
  test("counts, a shared operation chosen once, re-added ids go last, Select All rebuilds the order", () => {
    expect(totalApis(spec)).toBe(4);
    const all = allApiIds(spec);
    expect(all).toEqual(["a", "s", "b"]);
    const readded = toggleApi(toggleApi(all, "a"), "a");
    expect(readded).toEqual(["s", "b", "a"]);
    expect(allApiIds(spec)).toEqual(["a", "s", "b"]);
  });

  test("a collection's button deselects all of a full one and selects the rest of a partial one", () => {
    expect(toggleCollection(["a", "s", "b"], spec.collections[0])).toEqual(["b"]);
    expect(toggleCollection(["b"], spec.collections[0])).toEqual(["b", "a", "s"]);
  });

  test.each([
    [["a"], "x", "/home/u", true],
    [[], "x", "/home/u", false],
    [["a"], "   ", "/home/u", false],
    [["a"], "x", null, false],
    [["a"], "../x", "/home/u", false],
  ])("selection %j, name %j, folder %j: can generate %s", (selection, name, folder, ok) => {
    expect(canGenerate(selection, name, folder)).toBe(ok);
  });
});

test("the config: the name trimmed, blank author and description left out, auth from the spec", () => {
  const features = initialFeatures({ ...spec, globalAuth: { type: "basic" } });
  expect(features).toEqual({ auth: "basic", widgets: false, errorHandling: "basic", rateLimiting: false, caching: false, healthChecks: true });
  const config = generationConfig({ spec, selection: ["b", "a"], name: "  pets  ", author: " ", description: "", folder: "/p", features });
  expect(JSON.parse(JSON.stringify(config))).toEqual({
    spec: JSON.parse(JSON.stringify(spec)),
    selectedApis: ["b", "a"],
    projectName: "pets",
    projectPath: "/p",
    features,
  });
  expect(generationConfig({ spec, selection: [], name: "p", author: " Ann ", description: "d", folder: "/p", features })).toMatchObject({
    author: "Ann",
    description: "d",
  });
  expect(initialFeatures(spec).auth).toBe("none");
  expect(startLines("  pets  ", spec, 3)).toEqual(['Generating project "  pets  " from openapi spec...', "Selected 3 APIs from 2 collections"]);
});

const entries = (...lines: Array<[string, string]>): LogEntry[] => lines.map(([type, line]) => ({ type, line, timestamp: 0 }));

test.each([
  ["success", [], 100],
  ["error", [["info", "Generating module for 'x'..."]], 0],
  ["idle", [], 0],
  ["creating", [], 15],
  ["creating", [["stdout", "Creating Zandor project"]], 10],
  ["creating", [["info", "Installing dependencies"]], 20],
  // The native line has a lower-case g and matches no rule.
  ["creating", [["info", "Base project created, generating API modules..."]], 15],
  ["creating", [["info", "Generating module for 'pets'..."]], 50],
  ["creating", [["info", "Generating module for 'pets'..."], ["stdout", "noise"]], 15],
  ["creating", [["info", "✓ Registered all modules in app.module.ts"]], 70],
  ["creating", [["info", "Generating TypeScript types for tools..."]], 80],
  ["creating", [["info", "Verifying type safety (tsc)..."]], 90],
  ["creating", [["info", "Project generated successfully!"]], 100],
] as Array<[GenerationStatus, Array<[string, string]>, number]>)("status %s with %j reads %s", (status, lines, percent) => {
  expect(progressPercent(status, entries(...lines))).toBe(percent);
});

test.each([
  ["idle", [], "Ready to start"],
  ["creating", [], "Initializing..."],
  ["creating", [["stdout", "x"]], "Processing..."],
  ["creating", [["info", "✓ Generated module 'pets' with 3 tools"], ["stdout", "x"]], "✓ Generated module 'pets' with 3 tools"],
  ["creating", [["info", "Generating module for 'Pet Store'..."]], "Generating module: Pet Store"],
  ["creating", [["info", "Generating module for nothing"]], "Generating module: ..."],
  ["creating", [["info", "Running: npx x"], ["error", "Error: y"]], "Running: npx x"],
] as Array<[GenerationStatus, Array<[string, string]>, string]>)("status %s with %j shows %j", (status, lines, text) => {
  expect(statusLine(status, entries(...lines))).toBe(text);
});
