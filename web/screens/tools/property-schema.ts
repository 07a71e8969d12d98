// A property's schema as the argument form reads it: `$ref`s followed within
// the tool's own schema, and a union told apart as one type (maybe with null),
// a set of choices, or anything else. Pure functions; the form builds its
// fields from what these answer.

export type Schema = Record<string, unknown>;

/** The kinds of JSON value a schema's `type` names. */
export type JsonType = "string" | "number" | "integer" | "boolean" | "array" | "object" | "null";

export const isObject = (value: unknown): value is Schema => typeof value === "object" && value !== null && !Array.isArray(value);

// A chain of references longer than this is a loop or a hostile schema.
const MAX_REFS = 32;

/** What a local pointer ("#/$defs/Kind", "#/properties/a") names in `root`, or undefined. */
function pointed(root: Schema, ref: string): unknown {
  if (ref === "#") return root;
  if (!ref.startsWith("#/")) return undefined;
  let node: unknown = root;
  for (const raw of ref.slice(2).split("/")) {
    let key: string;
    try {
      key = decodeURIComponent(raw).replace(/~1/g, "/").replace(/~0/g, "~");
    } catch {
      return undefined;
    }
    if (typeof node !== "object" || node === null || !Object.hasOwn(node, key)) return undefined;
    node = (node as Schema)[key];
  }
  return node;
}

/**
 * `p` with its references followed: the target's keywords, with the
 * referring schema's own beside them winning (a `$ref` with its own
 * description, as generated schemas write them). A single-member `allOf` is
 * read the same way. A reference that names nothing leaves the rest as it is.
 */
export function resolved(p: Schema, root: Schema): Schema {
  let current = p;
  for (let hops = 0; hops < MAX_REFS; hops++) {
    let target: unknown;
    let rest: Schema;
    if (typeof current.$ref === "string") {
      const { $ref, ...own } = current;
      target = pointed(root, $ref as string);
      rest = own;
    } else if (Array.isArray(current.allOf) && current.allOf.length === 1) {
      const { allOf, ...own } = current;
      target = (allOf as unknown[])[0];
      rest = own;
    } else {
      return current;
    }
    if (!isObject(target)) return rest;
    current = { ...target, ...rest };
  }
  const { $ref: _loop, ...rest } = current;
  return rest;
}

/** What a property's schema asks of its field. */
export type Shape =
  /** One type, its keywords in `schema`; `nullable` when null is also taken. */
  | { kind: "single"; schema: Schema; nullable: boolean }
  /** Values to choose from; `open` lists the kinds of any other value the union takes (none: only the choices). */
  | { kind: "choices"; schema: Schema; values: unknown[]; open: Array<JsonType | "any">; nullable: boolean }
  /** Any other union: the kinds of value it takes ("any" when a member takes anything). */
  | { kind: "union"; schema: Schema; types: Array<JsonType | "any">; nullable: boolean };

const isNullOnly = (s: Schema) =>
  s.type === "null" || (Array.isArray(s.type) && s.type.length > 0 && s.type.every((t) => t === "null")) || ("const" in s && s.const === null);

/** The values a schema offers as choices (its `enum`, or its `const`), null left out. */
function choicesOf(s: Schema): unknown[] | null {
  if ("const" in s) return s.const === null ? [] : [s.const];
  if (Array.isArray(s.enum)) return s.enum.filter((v) => v !== null);
  return null;
}

/** The kind of a JSON value; a whole number is an "integer". */
export function jsonTypeOf(value: unknown): JsonType {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "number") return Number.isInteger(value) ? "integer" : "number";
  if (typeof value === "string") return "string";
  if (typeof value === "boolean") return "boolean";
  return "object";
}

/** The kinds a member schema takes; "any" when it names none. */
function typesOf(s: Schema): Array<JsonType | "any"> {
  if (typeof s.type === "string") return [s.type as JsonType];
  if (Array.isArray(s.type)) return s.type.filter((t): t is JsonType => typeof t === "string");
  const choices = choicesOf(s);
  if (choices) return [...new Set(choices.map(jsonTypeOf))];
  if (isObject(s.properties)) return ["object"];
  if (s.items !== undefined) return ["array"];
  return ["any"];
}

const unique = <T>(list: T[]) => [...new Set(list)];

/**
 * The shape of property `p` of the tool's schema `root`. One member or type
 * beside null is that member's or type's shape; members that are all choices
 * are one set of choices; a union of a boolean and its text (a boolean that
 * also takes "true" and "false") is a boolean; the rest is a union.
 */
export function shapeOf(p: Schema, root: Schema, depth = 0): Shape {
  const schema = resolved(p, root);
  const nullable = schema.nullable === true;
  const members = Array.isArray(schema.anyOf) ? schema.anyOf : Array.isArray(schema.oneOf) ? schema.oneOf : null;
  if (members && schema.type === undefined && depth < MAX_REFS) {
    const { anyOf: _any, oneOf: _one, ...outer } = schema;
    const all = members.filter(isObject).map((m) => resolved(m, root));
    const rest = all.filter((m) => !isNullOnly(m));
    const withNull = nullable || rest.length < all.length;
    if (rest.length === 0) return { kind: "single", schema: outer, nullable: withNull };
    if (rest.length === 1) {
      // The outer schema's own words (description, default, title) win over the member's.
      const inner = shapeOf({ ...rest[0], ...outer }, root, depth + 1);
      return { ...inner, nullable: inner.nullable || withNull };
    }
    const choices = rest.map(choicesOf);
    if (choices.some((c) => c !== null)) {
      const values = unique(choices.flatMap((c) => c ?? []));
      const open = unique(rest.filter((_, i) => choices[i] === null).flatMap(typesOf));
      return { kind: "choices", schema: outer, values, open, nullable: withNull };
    }
    return { kind: "union", schema: outer, types: unique(rest.flatMap(typesOf)), nullable: withNull };
  }
  if (Array.isArray(schema.type)) {
    const named = schema.type.filter((t): t is string => typeof t === "string");
    const types = unique(named.filter((t) => t !== "null")) as JsonType[];
    const withNull = nullable || types.length < named.length;
    if (types.length <= 1) {
      const inner = shapeOf({ ...schema, type: types[0] }, root, depth + 1);
      return { ...inner, nullable: inner.nullable || withNull };
    }
    if (types.length === 2 && types.includes("boolean") && types.includes("string")) {
      return { kind: "single", schema: { ...schema, type: "boolean" }, nullable: withNull };
    }
    return { kind: "union", schema, types, nullable: withNull };
  }
  const values = choicesOf(schema);
  if (values) return { kind: "choices", schema, values, open: [], nullable };
  return { kind: "single", schema, nullable };
}
