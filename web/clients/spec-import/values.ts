// Reading source members the way every reader does. Real documents put
// numbers where text belongs (an unquoted YAML `version: 1.0`), description
// objects where Postman allows them, and local references everywhere; the
// native reader refuses the whole generation on any of these, so they are
// settled here.

/** Used when a document names no base URL of its own. */
export const PLACEHOLDER_BASE_URL = "https://api.example.com";

export type Doc = Record<string, unknown>;

/** Present and not null, false, 0 or empty text; an empty list or object counts as set. */
export function isSet(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== "" && !Number.isNaN(value);
}

export function isObject(value: unknown): value is Doc {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function asObject(value: unknown): Doc {
  return isObject(value) ? value : {};
}

/** A list member; a single value where a list belongs is read as a list of one. */
export function asList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  return value === undefined || value === null ? [] : [value];
}

/**
 * A text member: text as it is, a number or boolean as its text, a
 * description object by its `content`; anything else is no text.
 */
export function text(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  if (isObject(value) && "content" in value) return text(value.content);
  return undefined;
}

/** `text` of a member only when it is set. */
export function setText(value: unknown): string | undefined {
  return isSet(value) ? text(value) : undefined;
}

export function bool(value: unknown): boolean | undefined {
  return typeof value === "boolean" ? value : undefined;
}

/** A fresh id: nine characters at most, digits and lower-case letters. */
export function generateImportId(): string {
  return Math.random().toString(36).substring(2, 11);
}

function pointer(doc: Doc, ref: string): unknown {
  let at: unknown = doc;
  for (const raw of ref.slice(2).split("/")) {
    let key: string;
    try {
      key = decodeURIComponent(raw);
    } catch {
      key = raw;
    }
    key = key.replace(/~1/g, "/").replace(/~0/g, "~");
    if (!isObject(at) && !Array.isArray(at)) return undefined;
    at = (at as Doc)[key];
  }
  return at;
}

/**
 * Follows a local reference ("#/components/parameters/Limit") to what it
 * names, through chains of references; a reference that leads nowhere, or
 * round in a circle, is answered unchanged.
 */
export function deref(doc: Doc, value: unknown): unknown {
  const seen = new Set<string>();
  let at = value;
  while (isObject(at) && typeof at.$ref === "string" && at.$ref.startsWith("#/")) {
    if (seen.has(at.$ref)) return value;
    seen.add(at.$ref);
    const target = pointer(doc, at.$ref);
    if (target === undefined) return value;
    at = target;
  }
  return at;
}
