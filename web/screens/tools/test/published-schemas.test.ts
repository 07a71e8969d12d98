// The form against the exact input schemas of published servers (listed from
// the packages and versions the fixture names): the control each property
// gets, and what the call sends for what a user types.
import { describe, expect, test } from "vitest";
import published from "../../../../tests/fixtures/mcp/published-schemas.json";
import { formFields, prepareArguments, shownChecked, shownText, type FormField } from "../form";

type Tool = { name: string; inputSchema: Record<string, unknown> };
const tools = new Map<string, Tool>(published.servers.flatMap((server) => server.tools as Tool[]).map((tool) => [tool.name, tool]));
const fieldsOf = (tool: string) => formFields(tools.get(tool)!.inputSchema);
const fieldOf = (tool: string, name: string) => fieldsOf(tool).find((f) => f.name === name)!;

describe("controls of published schemas", () => {
  test.each<[string, string, Partial<FormField>]>([
    // A boolean that also takes its text, then two `$ref`s to it, one through the other.
    ["sequentialthinking", "nextThoughtNeeded", { kind: "boolean", required: true }],
    ["sequentialthinking", "isRevision", { kind: "boolean", required: false, description: "Whether this revises previous thinking" }],
    ["sequentialthinking", "needsMoreThoughts", { kind: "boolean", description: "If more thoughts are needed" }],
    ["sequentialthinking", "thoughtNumber", { kind: "number", integer: true, min: 1 }],
    // Integer or null, with an exclusive minimum and a default.
    ["search_tools", "limit", { kind: "number", integer: true, exclusiveMin: 0, max: 20, defaultText: "8" }],
    ["search_events", "fields", { kind: "json", accepts: ["array", "null"], placeholder: "[]" }],
    ["search_events", "environment", { kind: "json", accepts: ["string", "array", "null"], placeholder: "string | array" }],
    ["search_events", "dataset", { kind: "enum", options: ["spans", "errors", "logs", "metrics", "profiles", "replays"] }],
    ["search_docs", "guide", { kind: "enum", defaultText: undefined, accepts: undefined }],
    ["update_issue", "ignoreCount", { kind: "number", integer: true, exclusiveMin: 0, min: undefined }],
    ["update_issue", "ignoreWindowMinutes", { kind: "number", integer: true, exclusiveMin: 0, max: 10080 }],
    ["get_profile_details", "projectSlugOrId", { kind: "json", accepts: ["string", "number"] }],
    ["get_profile_details", "focusOnUserCode", { kind: "boolean", defaultChecked: true }],
    ["work_capacity_write", "action", { kind: "enum", options: ["update"], optionValues: ["update"], required: true }],
    ["repo_search_commits", "project", { kind: "json", accepts: ["string", "array"] }],
    ["brave_web_search", "text_decorations", { kind: "boolean", defaultChecked: true }],
    ["brave_web_search", "spellcheck", { kind: "boolean", defaultChecked: true }],
    ["brave_web_search", "extra_snippets", { kind: "boolean", defaultChecked: undefined }],
    ["brave_web_search", "units", { kind: "enum", options: ["metric", "imperial"], accepts: undefined }],
    // Choices beside a free text of a pattern: the choices, and a box for the rest.
    ["brave_web_search", "freshness", { kind: "enum", options: ["pd", "pw", "pm", "py"], accepts: ["string"] }],
    ["brave_web_search", "goggles", { kind: "json", accepts: ["string", "array"] }],
    ["brave_web_search", "count", { kind: "number", integer: true, min: 1, max: 20, defaultText: "10" }],
    ["start_search", "ignoreCase", { kind: "boolean", defaultChecked: true }],
    ["start_search", "includeHidden", { kind: "boolean", defaultChecked: undefined }],
    ["set_config_value", "value", { kind: "json", accepts: ["string", "number", "boolean", "array", "null"] }],
    ["browser_console_messages", "level", { kind: "enum", required: true, options: ["error", "warning", "info", "debug"], defaultText: "info" }],
    ["browser_take_screenshot", "scale", { kind: "enum", required: true, options: ["css", "device"], defaultText: "css" }],
    ["browser_take_screenshot", "type", { kind: "enum", required: false, defaultText: undefined }],
  ])("%s.%s", (tool, name, expected) => {
    const field = fieldOf(tool, name) as unknown as Record<string, unknown>;
    // Each named member, an absent one (undefined) included.
    expect(Object.fromEntries(Object.keys(expected).map((key) => [key, field[key]]))).toEqual(expected);
  });

  test("a long description stays the drop-down's empty entry, and the description under it", () => {
    const mode = fieldOf("search_templates", "searchMode");
    expect(mode.kind).toBe("enum");
    expect(mode.emptyLabel).toMatch(/^Search mode\. keyword=text search/);
    expect(mode.emptyLabel).toBe(mode.description);
  });

  test("search_docs' guide offers every platform of its enum once", () => {
    const guide = fieldOf("search_docs", "guide");
    expect(guide.options).toContain("javascript");
    expect(new Set(guide.options).size).toBe(guide.options!.length);
  });

  test("a checkbox shows its default until edited", () => {
    const spellcheck = fieldOf("brave_web_search", "spellcheck");
    expect(shownChecked(spellcheck, {})).toBe(true);
    expect(shownChecked(spellcheck, { spellcheck: false })).toBe(false);
    expect(shownChecked(fieldOf("brave_web_search", "summary"), {})).toBe(false);
    expect(shownText(fieldOf("search_tools", "limit"), {})).toBe("8");
  });
});

describe("what the form sends for published schemas", () => {
  test.each<[string, string, Record<string, unknown>, Record<string, unknown>, Record<string, string>?]>([
    ["search_tools", "an integer or null typed as 5", { query: "issues", limit: "5" }, { query: "issues", limit: 5 }],
    ["search_tools", "a fraction in an integer field", { query: "q", limit: "1.5" }, { query: "q" }, { limit: 'Invalid number: "1.5" is not a whole number' }],
    ["search_tools", "2.0 is a whole number", { query: "q", limit: "2.0" }, { query: "q", limit: 2 }],
    ["search_tools", "the exclusive minimum itself", { query: "q", limit: "0" }, { query: "q" }, { limit: "Must be more than 0" }],
    ["search_tools", "the inclusive maximum", { query: "q", limit: "20" }, { query: "q", limit: 20 }],
    ["search_tools", "past the maximum", { query: "q", limit: "21" }, { query: "q" }, { limit: "Must be at most 20" }],
    ["search_tools", "the default left alone", { query: "q" }, { query: "q" }],
    ["update_issue", "above an exclusive minimum", { ignoreCount: "3" }, { ignoreCount: 3 }],
    ["update_issue", "at an exclusive minimum", { ignoreUserCount: "0" }, {}, { ignoreUserCount: "Must be more than 0" }],
    ["search_events", "an array or null typed as a list", { fields: '["title", "count()"]' }, { fields: ["title", "count()"] }],
    ["search_events", "null where null is taken", { fields: "null" }, { fields: null }],
    ["search_events", "a bare word where only a list or null is taken", { fields: "title" }, {}, { fields: expect.stringMatching(/^Invalid JSON: /) }],
    ["search_events", "a number where only a list or null is taken", { fields: "5" }, {}, { fields: "Invalid JSON: expected an array ([...]) or null" }],
    ["search_events", "a nested union's string", { environment: "production" }, { environment: "production" }],
    ["search_events", "a nested union's list", { environment: '["production", "staging"]' }, { environment: ["production", "staging"] }],
    ["search_events", "an enum entry", { dataset: "logs" }, { dataset: "logs" }],
    ["get_profile_details", "a slug or id typed as a number", { projectSlugOrId: "42" }, { projectSlugOrId: 42 }],
    ["get_profile_details", "a slug or id typed as a slug", { projectSlugOrId: "backend" }, { projectSlugOrId: "backend" }],
    ["get_profile_details", "a default-true checkbox left alone", {}, {}],
    ["get_profile_details", "a default-true checkbox unticked", { focusOnUserCode: false }, { focusOnUserCode: false }],
    ["repo_search_commits", "a string or list typed as a name", { project: "Fabrikam" }, { project: "Fabrikam" }],
    ["repo_search_commits", "a string or list typed as a list", { project: '["Fabrikam", "Contoso"]' }, { project: ["Fabrikam", "Contoso"] }],
    ["repo_search_commits", "JSON of a kind it does not take goes as the text", { project: "2024" }, { project: "2024" }],
    ["work_capacity_write", "a const chosen", { action: "update" }, { action: "update" }],
    ["brave_web_search", "default-true checkboxes left alone", { query: "mcp" }, { query: "mcp" }],
    ["brave_web_search", "a default-true checkbox unticked", { query: "mcp", text_decorations: false }, { query: "mcp", text_decorations: false }],
    ["brave_web_search", "a const of a union chosen", { query: "mcp", units: "imperial" }, { query: "mcp", units: "imperial" }],
    ["brave_web_search", "an enum entry of a union", { query: "mcp", freshness: "pw" }, { query: "mcp", freshness: "pw" }],
    ["brave_web_search", "a union's other value", { query: "mcp", freshness: "2022-04-01to2022-07-30" }, { query: "mcp", freshness: "2022-04-01to2022-07-30" }],
    ["brave_web_search", "a string or list typed as a list", { query: "mcp", goggles: '["https://a.example/g"]' }, { query: "mcp", goggles: ["https://a.example/g"] }],
    ["set_config_value", "any value typed as true", { key: "k", value: "true" }, { key: "k", value: true }],
    ["set_config_value", "any value typed as a number", { key: "k", value: "3" }, { key: "k", value: 3 }],
    ["set_config_value", "any value typed as words", { key: "k", value: "hello world" }, { key: "k", value: "hello world" }],
    ["set_config_value", "an object where none is taken goes as the text", { key: "k", value: '{"a":1}' }, { key: "k", value: '{"a":1}' }],
    ["set_config_value", "null", { key: "k", value: "null" }, { key: "k", value: null }],
    ["start_search", "a default-true checkbox left alone", { path: "/p", pattern: "x" }, { path: "/p", pattern: "x" }],
    [
      "sequentialthinking",
      "the required boolean untouched, the $ref one ticked",
      { thought: "t", thoughtNumber: "1", totalThoughts: "2", isRevision: true, needsMoreThoughts: true },
      { thought: "t", nextThoughtNeeded: false, thoughtNumber: 1, totalThoughts: 2, isRevision: true, needsMoreThoughts: true },
    ],
    ["sequentialthinking", "a fraction in a whole-number field", { thoughtNumber: "1.5" }, { nextThoughtNeeded: false }, { thoughtNumber: 'Invalid number: "1.5" is not a whole number' }],
    // Whole numbers past 2^53 are refused rather than sent as the nearest double.
    [
      "sequentialthinking",
      "a 17-digit whole number",
      { thoughtNumber: "12345678901234567" },
      { nextThoughtNeeded: false },
      { thoughtNumber: 'Invalid number: "12345678901234567" cannot be sent exactly: it would arrive as 12345678901234568' },
    ],
    [
      "sequentialthinking",
      "2^53 + 1",
      { totalThoughts: "9007199254740993" },
      { nextThoughtNeeded: false },
      { totalThoughts: 'Invalid number: "9007199254740993" cannot be sent exactly: it would arrive as 9007199254740992' },
    ],
    ["sequentialthinking", "2^53, which a double holds", { totalThoughts: "9007199254740992" }, { nextThoughtNeeded: false, totalThoughts: 9007199254740992 }],
    [
      "set_config_value",
      "a long whole number where any value is taken is not turned into text",
      { key: "k", value: "9007199254740993" },
      { key: "k" },
      { value: 'Invalid number: "9007199254740993" cannot be sent exactly: it would arrive as 9007199254740992' },
    ],
    // A required drop-down sends the default it shows; optional ones are left to the server.
    ["browser_console_messages", "the required level untouched", {}, { level: "info" }],
    ["browser_console_messages", "the required level chosen", { level: "error", all: true }, { level: "error", all: true }],
    ["browser_take_screenshot", "the required scale untouched, the optional type not sent", {}, { scale: "css" }],
    ["browser_take_screenshot", "an optional entry chosen beside it", { type: "jpeg" }, { type: "jpeg", scale: "css" }],
    ["search_tools", "an optional number's default still not sent", { query: "q" }, { query: "q" }],
  ])("%s: %s", (tool, _name, typed, sent, errors = {}) => {
    const prepared = prepareArguments(fieldsOf(tool), typed);
    expect(prepared.errors).toEqual(errors);
    expect(prepared.args).toEqual(sent);
    // In the schema's order, as the call writes them.
    expect(Object.keys(prepared.args)).toEqual(Object.keys(sent));
  });
});
