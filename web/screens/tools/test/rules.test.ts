import { describe, expect, test } from "vitest";
import type { TabAuth } from "@/stores/projects";
import { capturedToken, chooseCredentials, clampCustomWidth, dividerWidth, previewData } from "../calls";
import { editedValue, fieldError, formFields, prepareArguments, shownText } from "../form";

describe("argument form", () => {
  const schema = {
    properties: {
      city: { type: "string", description: "City name" },
      units: { enum: ["metric", "imperial", 3], default: "metric" },
      mode: { enum: ["a"], title: "Mode" },
      days: { type: "integer", minimum: 1, maximum: 14, default: 3 },
      ratio: { type: "number" },
      verbose: { type: "boolean", title: "Verbose output" },
      flag: { type: "boolean" },
    },
    required: ["city", "verbose", "days"],
  };
  const fields = formFields(schema);
  const field = (name: string) => fields.find((f) => f.name === name)!;

  test("fields in schema order, with kinds, labels and required marks (a checkbox's too)", () => {
    expect(fields.map((f) => [f.name, f.kind, f.label, f.required])).toEqual([
      ["city", "text", "city", true],
      ["units", "enum", "units", false],
      ["mode", "enum", "Mode", false],
      ["days", "number", "days", true],
      ["ratio", "number", "ratio", false],
      ["verbose", "boolean", "Verbose output", true],
      ["flag", "boolean", "flag", false],
    ]);
    expect(fields[1]).toMatchObject({ options: ["metric", "imperial", "3"], emptyLabel: "Select units", defaultText: "metric" });
    expect(fields[2].emptyLabel).toBe("Select Mode");
    expect(fields[3]).toMatchObject({ min: 1, max: 14, defaultText: "3" });
    expect(formFields({})).toEqual([]);
    expect(formFields(undefined)).toEqual([]);
  });

  test("a schema's order is the form's and the call's, whatever order the fields were edited in", () => {
    const ordered = formFields({ properties: { path: { type: "string" }, edits: { type: "array" }, dryRun: { type: "boolean" } } });
    expect(ordered.map((f) => f.name)).toEqual(["path", "edits", "dryRun"]);
    const { args } = prepareArguments(ordered, { dryRun: true, edits: "[]", path: "/a" });
    expect(Object.keys(args)).toEqual(["path", "edits", "dryRun"]);
  });

  test.each([
    ["ratio", "1.", "1."],
    ["ratio", "-", "-"],
    ["ratio", "007", "007"],
    ["ratio", "", ""],
    ["city", "Oslo", "Oslo"],
    ["units", "3", "3"],
    ["verbose", true, true],
  ])("editing %s with %j holds %j, as typed", (name, input, expected) => {
    expect(editedValue(field(name), input)).toStrictEqual(expected);
    if (typeof expected === "string") expect(shownText(field(name), { [name]: expected })).toBe(expected);
  });

  // What one field's edit sends beside a filled city and a ticked verbose (both required).
  const base = { city: "Oslo", verbose: true };
  test.each<[string, Record<string, unknown>, Record<string, unknown>, Record<string, string>]>([
    ["a decimal typed key by key", { ratio: "1.05" }, { ratio: 1.05 }, {}],
    ["a negative fraction", { ratio: "-0.5" }, { ratio: -0.5 }, {}],
    ["leading zeros", { ratio: "007" }, { ratio: 7 }, {}],
    ["an exponent", { ratio: "2.5e3" }, { ratio: 2500 }, {}],
    ["surrounding blanks", { ratio: " 4 " }, { ratio: 4 }, {}],
    ["zero", { ratio: "0" }, { ratio: 0 }, {}],
    ["a number too large for a double", { ratio: "1e400" }, {}, { ratio: 'Invalid number: "1e400" is too large' }],
    ["text that is no number", { ratio: "1.2.3" }, {}, { ratio: 'Invalid number: "1.2.3" is not a number' }],
    ["a lone sign", { ratio: "-" }, {}, { ratio: 'Invalid number: "-" is not a number' }],
    ["hex, which JSON has not", { ratio: "0x10" }, {}, { ratio: 'Invalid number: "0x10" is not a number' }],
    ["Infinity spelt out", { ratio: "Infinity" }, {}, { ratio: 'Invalid number: "Infinity" is not a number' }],
    ["below the minimum", { days: "0" }, {}, { days: "Must be at least 1" }],
    ["above the maximum", { days: "15" }, {}, { days: "Must be at most 14" }],
    ["within the bounds", { days: "14" }, { days: 14 }, {}],
    ["a cleared number field", { ratio: "" }, {}, {}],
    ["a number field of blanks", { ratio: "  " }, {}, {}],
    ["a cleared text field", { city: "" }, {}, {}],
    ["the empty drop-down entry", { units: "" }, {}, {}],
    ["a number that came in as data", { ratio: 3 }, { ratio: 3 }, {}],
    // A number goes only as typed: the nearest double in its place would change it without a word.
    ["trailing zeros of an exact decimal", { ratio: "1.50" }, { ratio: 1.5 }, {}],
    ["a large power of ten a double holds", { ratio: "1000000000000000000000" }, { ratio: 1e21 }, {}],
    ["more digits than a double holds", { ratio: "0.30000000000000001" }, {}, { ratio: 'Invalid number: "0.30000000000000001" cannot be sent exactly: it would arrive as 0.3' }],
    ["a fraction too small for a double", { ratio: "1e-400" }, {}, { ratio: 'Invalid number: "1e-400" cannot be sent exactly: it would arrive as 0' }],
    [
      "a whole number of 30 digits",
      { ratio: "123456789012345678901234567890" },
      {},
      { ratio: 'Invalid number: "123456789012345678901234567890" cannot be sent exactly: it would arrive as 1.2345678901234568e+29' },
    ],
    ["a whole number past 2^53 in a whole-number field", { days: "9007199254740993" }, {}, { days: 'Invalid number: "9007199254740993" cannot be sent exactly: it would arrive as 9007199254740992' }],
    ["negative zero", { ratio: "-0" }, { ratio: -0 }, {}],
  ])("%s", (_name, edit, sent, errors) => {
    const prepared = prepareArguments(fields, { ...base, ...edit });
    expect(prepared.errors).toEqual(errors);
    const { city, verbose, ...rest } = prepared.args;
    expect({ city, verbose }).toEqual({ city: "city" in edit ? undefined : "Oslo", verbose: true });
    // The required `days` sends the default it shows until it is edited.
    expect(rest).toEqual({ ...("days" in edit ? {} : { days: 3 }), ...sent });
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["never touched: the required one goes unticked, the optional one not at all", {}, { verbose: false }],
    ["both ticked", { verbose: true, flag: true }, { verbose: true, flag: true }],
    ["the optional one ticked and unticked again is an edit", { flag: false }, { verbose: false, flag: false }],
  ])("checkboxes, %s", (_name, args, sent) => {
    expect(prepareArguments(fields, args).args).toEqual({ days: 3, ...sent });
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>, Record<string, unknown>]>([
    [
      "a required text, number and drop-down send the defaults they show; optional ones do not",
      {
        name: { type: "string", default: "world" },
        count: { type: "integer", default: 2 },
        level: { enum: ["low", "high"], default: "high" },
        note: { type: "string", default: "n" },
        size: { type: "number", default: 1.5 },
        kind: { enum: ["a", "b"], default: "a" },
      },
      {},
      { name: "world", count: 2, level: "high" },
    ],
    ["an edit wins over the default", { name: { type: "string", default: "world" } }, { name: "you" }, { name: "you" }],
    ["a cleared required field sends nothing (the browser refuses it empty)", { name: { type: "string", default: "world" } }, { name: "" }, {}],
    ["a number enum's default goes as the number", { pick: { enum: [1, 2], type: "integer", default: 2 } }, {}, { pick: 2 }],
    ["a drop-down whose default is none of its entries shows nothing and sends nothing", { level: { enum: ["low", "high"], default: "mid" } }, {}, {}],
    ["an open drop-down's other default goes as its box reads it", { when: { anyOf: [{ enum: ["pd"] }, { type: "string" }], default: "2024" } }, {}, { when: "2024" }],
    ["a list's default is a hint, not a value", { tags: { type: "array", default: ["a"] } }, {}, {}],
  ])("required defaults: %s", (_name, properties, edits, sent) => {
    const required = formFields({ properties, required: ["name", "count", "level", "pick", "when", "tags"] });
    expect(prepareArguments(required, edits)).toEqual({ args: sent, errors: {} });
  });

  test("a required number's default that breaks its bound shows why and is not sent", () => {
    const [bounded] = formFields({ properties: { n: { type: "integer", minimum: 5, default: 1 } }, required: ["n"] });
    expect(fieldError(bounded, {})).toBe("Must be at least 5");
    expect(prepareArguments([bounded], {})).toEqual({ args: {}, errors: { n: "Must be at least 5" } });
    // Optional, it is not sent and so not checked.
    const [optional] = formFields({ properties: { n: { type: "integer", minimum: 5, default: 1 } } });
    expect(fieldError(optional, {})).toBeNull();
  });

  test("defaults are shown until edited, and the edit wins", () => {
    const units = fields[1];
    expect(shownText(units, {})).toBe("metric");
    expect(shownText(units, { units: "" })).toBe("");
    expect(shownText(fields[3], { days: 0 })).toBe("0");
    expect(shownText(fields[3], {})).toBe("3");
    expect(shownText(fields[0], {})).toBe("");
  });
});

describe("list and object arguments", () => {
  const fields = formFields({
    properties: {
      paths: { type: "array", items: { type: "string" } },
      entities: { type: "array", default: [{ name: "a" }] },
      options: { type: "object" },
      edits: { items: { type: "object" } },
      filter: { properties: { tag: { type: "string" } } },
      note: { type: ["string", "null"] },
      limit: { type: ["null", "integer"] },
      tags: { type: ["array", "null"] },
      flag: { type: ["boolean", "null"] },
    },
    required: ["paths"],
  });
  const field = (name: string) => fields.find((f) => f.name === name)!;

  test("each property gets the field of its kind; one type beside null is that type", () => {
    expect(fields.map((f) => [f.name, f.kind, f.accepts, f.placeholder])).toEqual([
      ["paths", "json", ["array"], "[]"],
      ["entities", "json", ["array"], '[{"name":"a"}]'],
      ["options", "json", ["object"], "{}"],
      ["edits", "json", ["array"], "[]"],
      ["filter", "json", ["object"], "{}"],
      ["note", "text", undefined, undefined],
      ["limit", "number", undefined, undefined],
      ["tags", "json", ["array", "null"], "[]"],
      ["flag", "boolean", undefined, undefined],
    ]);
    expect(field("paths").required).toBe(true);
    expect(field("limit").integer).toBe(true);
    // The default is the hint, not the shown value.
    expect(shownText(field("entities"), {})).toBe("");
  });

  test.each([
    ["a list", { paths: '["/a", "/b"]' }, { paths: ["/a", "/b"] }, {}],
    ["an object beside plain fields", { options: ' {"x": 1} ', note: "hi" }, { options: { x: 1 }, note: "hi" }, {}],
    ["an emptied field is left out", { paths: "  ", options: "" }, {}, {}],
    ["a value that is data already", { paths: ["/a"] }, { paths: ["/a"] }, {}],
    ["text that does not parse", { paths: '["/a",' }, {}, { paths: expect.stringMatching(/^Invalid JSON: .+/) }],
    ["an object where a list is wanted", { paths: '{"a": 1}' }, {}, { paths: "Invalid JSON: expected an array ([...])" }],
    ["a list where an object is wanted", { options: "[1]" }, {}, { options: "Invalid JSON: expected an object ({...})" }],
    ["a bare string where an object is wanted", { filter: '"x"' }, {}, { filter: "Invalid JSON: expected an object ({...})" }],
    ["null where a list or null is wanted", { tags: "null" }, { tags: null }, {}],
    ["null where only a list is wanted", { paths: "null" }, {}, { paths: "Invalid JSON: expected an array ([...])" }],
    [
      "a number in a list that a double cannot hold",
      { tags: "[1, 9007199254740993]" },
      {},
      { tags: 'Invalid number: "9007199254740993" cannot be sent exactly: it would arrive as 9007199254740992' },
    ],
    ["the same digits inside a string", { paths: '["9007199254740993", "a\\"1e-400"]' }, { paths: ["9007199254740993", 'a"1e-400'] }, {}],
    ["exact numbers in an object", { options: '{"n": 2.50, "m": -1e3}' }, { options: { n: 2.5, m: -1000 } }, {}],
  ])("%s", (_name, args, sent, errors) => {
    expect(prepareArguments(fields, args)).toEqual({ args: sent, errors });
  });
});

describe("references, unions and bounds", () => {
  const fields = formFields({
    $defs: { Mode: { type: "string", enum: ["fast", "slow"], description: "How to run" } },
    definitions: { Count: { type: "integer", minimum: 1 } },
    properties: {
      mode: { $ref: "#/$defs/Mode" },
      count: { $ref: "#/definitions/Count", description: "How many" },
      wrapped: { allOf: [{ $ref: "#/definitions/Count" }], default: 2 },
      loop: { $ref: "#/properties/loop" },
      missing: { $ref: "#/$defs/Nothing" },
      outside: { $ref: "https://example.com/schema.json" },
      level: { anyOf: [{ $ref: "#/$defs/Mode" }, { type: "null" }], default: null },
      size: { enum: [1, 2, 3], type: "integer" },
      ratio: { type: "number", nullable: true, exclusiveMinimum: 0, exclusiveMaximum: 1 },
      old: { type: "number", minimum: 0, exclusiveMinimum: true, maximum: 10, exclusiveMaximum: true },
      pick: { oneOf: [{ const: "a" }, { const: 2 }, { type: "null" }] },
    },
  });
  const field = (name: string) => fields.find((f) => f.name === name)!;

  test("a reference into $defs, definitions or the schema itself gives the control of what it names", () => {
    expect(fields.map((f) => [f.name, f.kind])).toEqual([
      ["mode", "enum"],
      ["count", "number"],
      ["wrapped", "number"],
      ["loop", "text"],
      ["missing", "text"],
      ["outside", "text"],
      ["level", "enum"],
      ["size", "enum"],
      ["ratio", "number"],
      ["old", "number"],
      ["pick", "enum"],
    ]);
    expect(field("mode")).toMatchObject({ options: ["fast", "slow"], description: "How to run", emptyLabel: "How to run" });
    // The referring schema's own words win over the target's.
    expect(field("count")).toMatchObject({ integer: true, min: 1, description: "How many" });
    expect(field("wrapped")).toMatchObject({ integer: true, min: 1, defaultText: "2" });
    expect(field("level")).toMatchObject({ options: ["fast", "slow"], defaultText: undefined });
    expect([field("ratio").min, field("ratio").exclusiveMin, field("ratio").exclusiveMax]).toEqual([undefined, 0, 1]);
    expect([field("old").min, field("old").max, field("old").exclusiveMin, field("old").exclusiveMax]).toEqual([undefined, undefined, 0, 10]);
    expect(field("pick")).toMatchObject({ options: ["a", "2"] });
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>, Record<string, string>]>([
    ["an entry that is a number sends the number", { size: "3" }, { size: 3 }, {}],
    ["a const of a union that is a number", { pick: "2" }, { pick: 2 }, {}],
    ["inside exclusive bounds", { ratio: "0.5" }, { ratio: 0.5 }, {}],
    ["on the exclusive minimum", { ratio: "0" }, {}, { ratio: "Must be more than 0" }],
    ["on the exclusive maximum", { ratio: "1" }, {}, { ratio: "Must be less than 1" }],
    ["on a draft-04 exclusive maximum", { old: "10" }, {}, { old: "Must be less than 10" }],
    ["a whole number through a reference, typed as a fraction", { count: "2.5" }, {}, { count: 'Invalid number: "2.5" is not a whole number' }],
    ["a whole number in exponent form", { count: "1e2" }, { count: 100 }, {}],
  ])("%s", (_name, typed, sent, errors) => {
    expect(prepareArguments(fields, typed)).toEqual({ args: sent, errors });
  });
});

describe("credential choice", () => {
  const auths: Record<string, TabAuth> = {
    "/a": { jwtToken: "a-jwt", apiKey: "a-key" },
    "/b": { oauthState: { currentToken: { access_token: "b-oauth" } } },
  };
  const authForProject = (path: string) => auths[path];
  const aggregated = (projectId: string) => ({ name: "t", projectId, projectName: projectId.slice(1) });

  test.each([
    ["all mode, aggregated, tab with JWT and key", true, aggregated("/a"), undefined, { token: "a-jwt", apiKey: "a-key" }],
    ["all mode, aggregated, OAuth only: no global fallback", true, aggregated("/b"), undefined, { token: "b-oauth", apiKey: undefined }],
    ["all mode, aggregated, no tab", true, aggregated("/zz"), undefined, { token: undefined, apiKey: undefined }],
    ["single, active JWT", false, { name: "t" }, { jwtToken: "act" }, { token: "act", apiKey: "g-key" }],
    ["single, active OAuth", false, { name: "t" }, { oauthState: { currentToken: { access_token: "act-o" } }, apiKey: "act-k" }, { token: "act-o", apiKey: "act-k" }],
    ["single, nothing on the tab", false, { name: "t" }, {}, { token: "g-jwt", apiKey: "g-key" }],
    ["aggregated tool outside all mode uses the active tab", false, aggregated("/a"), undefined, { token: "g-jwt", apiKey: "g-key" }],
  ])("%s", (_name, isAllMode, tool, activeAuth, expected) => {
    expect(
      chooseCredentials({ isAllMode, tool, activeAuth, authForProject, globalJwt: "g-jwt", globalApiKey: "g-key" }),
    ).toEqual(expected);
  });

  test("no globals, nothing set", () => {
    expect(chooseCredentials({ isAllMode: false, tool: null, authForProject })).toEqual({ token: undefined, apiKey: undefined });
  });
});

describe("results", () => {
  const text = (t: string) => ({ content: [{ type: "text", text: t }] });
  test.each([
    [text('{"token":"t1"}'), "t1"],
    [text('{"access_token":"t2","token":""}'), "t2"],
    [text('{"jwt":"t3"}'), "t3"],
    [text('{"data":{"token":"t4"}}'), "t4"],
    [text('{"other":1}'), null],
    [text("not json"), null],
    [text("[1]"), null],
    [{ structuredContent: { token: "x" } }, null],
    [null, null],
  ])("token in %j is %s", (result, expected) => {
    expect(capturedToken(result)).toBe(expected);
  });

  test("preview data", () => {
    expect(previewData({ name: "t", examples: { response: { a: 1 } } }, null)).toEqual({ a: 1 });
    expect(previewData({ name: "t", _meta: { "tool/examples": { response: { b: 2 } } } }, null)).toEqual({ b: 2 });
    expect(previewData({ name: "t" }, null)).toBeUndefined();
    expect(previewData(null, { structuredContent: { s: 1 }, content: [] })).toEqual({ s: 1 });
    expect(previewData(null, text('{"success":true,"data":{"x":1}}'))).toEqual({ x: 1 });
    expect(previewData(null, text("plain words"))).toEqual({ message: "plain words" });
    expect(
      previewData(null, { content: [{ type: "image", data: "AA" }, { type: "text", text: "" }, { type: "text", text: "[2]" }] }),
    ).toEqual([2]);
    const image = { content: [{ type: "image", data: "AA" }] };
    expect(previewData(null, image)).toBe(image);
  });

  test("divider and custom width limits", () => {
    expect(dividerWidth(3, 40)).toBe(40);
    expect(dividerWidth(5, 40)).toBe(5);
    expect(dividerWidth(90, 40)).toBe(90);
    expect(dividerWidth(90.5, 40)).toBe(40);
    expect([clampCustomWidth(50), clampCustomWidth(5000), clampCustomWidth(800)]).toEqual([100, 4096, 800]);
  });
});
