// The argument form built from a tool's input schema. A required field sends
// what it shows, its default included (the call would otherwise go without a
// value the server needs); an optional one only once edited (a cleared one is
// left out), so the server applies its own default. A typed number goes only
// when the call carries it exactly.
import { isObject, jsonTypeOf, shapeOf, type JsonType, type Schema } from "./property-schema";

export type FieldKind = "boolean" | "enum" | "number" | "text" | "json";

/** What a JSON box's text may hold: the kinds of its union ("any" takes every value). */
export type Accepted = JsonType | "any";

export interface FormField {
  name: string;
  kind: FieldKind;
  label: string;
  /** Shown with "*"; refused empty by the browser, and what the field shows is always sent. */
  required: boolean;
  description?: string;
  /** Drop-down entries after the empty first one, as text. */
  options?: string[];
  /** What each entry sends: the schema's own value (a number stays a number). */
  optionValues?: unknown[];
  /** The empty first entry's label. */
  emptyLabel?: string;
  /** Number fields: whole numbers only. */
  integer?: boolean;
  min?: number;
  max?: number;
  exclusiveMin?: number;
  exclusiveMax?: number;
  /** The schema default as the field shows it. */
  defaultText?: string;
  /** Checkboxes: ticked until edited, as the server's default is true. */
  defaultChecked?: boolean;
  /**
   * JSON boxes: the kinds the text may parse to. Drop-downs: the kinds of the
   * other values the union takes, typed in a box under "Other value…".
   */
  accepts?: Accepted[];
  /** JSON boxes: the schema default as JSON text, else the kinds it takes. */
  placeholder?: string;
}

type ToolSchema = Record<string, unknown> | null | undefined;

const asText = (value: unknown) => (typeof value === "string" ? value : JSON.stringify(value) ?? String(value));

/** The kinds a value-typed field takes, null among them when the schema allows it. */
const withNull = (types: Accepted[], nullable: boolean): Accepted[] => (nullable && !types.includes("null") ? [...types, "null"] : types);

/** A JSON box's hint: the default as JSON, else an empty list or object, else the kinds it takes. */
function jsonPlaceholder(p: Schema, accepts: Accepted[]): string {
  if (p.default !== undefined && p.default !== null) return JSON.stringify(p.default);
  const kinds = accepts.filter((t) => t !== "null");
  if (kinds.length === 1 && kinds[0] === "array") return "[]";
  if (kinds.length === 1 && kinds[0] === "object") return "{}";
  return kinds.join(" | ");
}

/** A drop-down's box for the union's other values, and its hint. */
const otherValues = (accepts: Accepted[]) => ({ accepts, placeholder: jsonPlaceholder({}, accepts) });

/** A number field's bounds; a draft-04 `exclusiveMinimum: true` makes `minimum` exclusive. */
function bounds(p: Schema): Pick<FormField, "min" | "max" | "exclusiveMin" | "exclusiveMax"> {
  const out: Pick<FormField, "min" | "max" | "exclusiveMin" | "exclusiveMax"> = {};
  if (typeof p.minimum === "number") {
    if (p.exclusiveMinimum === true) out.exclusiveMin = p.minimum;
    else out.min = p.minimum;
  }
  if (typeof p.maximum === "number") {
    if (p.exclusiveMaximum === true) out.exclusiveMax = p.maximum;
    else out.max = p.maximum;
  }
  if (typeof p.exclusiveMinimum === "number") out.exclusiveMin = p.exclusiveMinimum;
  if (typeof p.exclusiveMaximum === "number") out.exclusiveMax = p.exclusiveMaximum;
  return out;
}

/** The type a single-typed property names; without one, `properties` means an object and `items` a list. */
function typeOf(p: Schema): string | undefined {
  if (typeof p.type === "string") return p.type;
  if (isObject(p.properties)) return "object";
  if (p.items !== undefined) return "array";
  return undefined;
}

export function formFields(schema: ToolSchema): FormField[] {
  const root: Schema = isObject(schema) ? schema : {};
  const properties = isObject(root.properties) ? root.properties : {};
  const required = new Set(Array.isArray(root.required) ? root.required.map(String) : []);
  return Object.entries(properties).map(([name, raw]): FormField => {
    const shape = shapeOf(isObject(raw) ? raw : {}, root);
    const p = shape.schema;
    const title = typeof p.title === "string" && p.title !== "" ? p.title : name;
    const description = typeof p.description === "string" && p.description !== "" ? p.description : undefined;
    const defaultText = p.default !== undefined && p.default !== null ? asText(p.default) : undefined;
    const base = { name, label: title, required: required.has(name), description };
    if (shape.kind === "choices") {
      const options: string[] = [];
      const optionValues: unknown[] = [];
      for (const value of shape.values) {
        const text = asText(value);
        if (options.includes(text)) continue;
        options.push(text);
        optionValues.push(value);
      }
      return {
        ...base,
        defaultText,
        kind: "enum",
        options,
        optionValues,
        emptyLabel: description ?? `Select ${title}`,
        ...(shape.open.length > 0 ? otherValues(withNull(shape.open, shape.nullable)) : {}),
      };
    }
    if (shape.kind === "union") {
      const accepts = withNull(shape.types, shape.nullable);
      return { ...base, kind: "json", accepts, placeholder: jsonPlaceholder(p, accepts) };
    }
    const type = typeOf(p);
    if (type === "boolean") return { ...base, kind: "boolean", ...(p.default === true ? { defaultChecked: true } : {}) };
    if (type === "array" || type === "object") {
      // The default is a hint here, not a value: a field showing it as text
      // would look filled while sending nothing.
      const accepts = withNull([type], shape.nullable);
      return { ...base, kind: "json", accepts, placeholder: jsonPlaceholder(p, accepts) };
    }
    if (type === "number" || type === "integer") {
      return { ...base, defaultText, kind: "number", ...(type === "integer" ? { integer: true } : {}), ...bounds(p) };
    }
    return { ...base, defaultText, kind: "text" };
  });
}

/**
 * What an edit of the field holds: a checkbox's state, else the text as typed.
 * A number field keeps its text too: turned into a number on every key,
 * "1." would lose its point and "-" its sign before the next digit came.
 */
export function editedValue(field: FormField, input: string | boolean): unknown {
  if (field.kind === "boolean") return input === true;
  return String(input);
}

// Plain decimal notation only: Number() would also take "0x1f", "" and "Infinity".
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

export type Parse = { ok: true; value: unknown } | { ok: false; error: string };
export type NumberParse = { ok: true; value: number } | { ok: false; error: string };

/**
 * A decimal text in one spelling per value: its significant digits and the
 * power of ten after them ("-0012.50" and "-1.25e1" are both "-125e-1").
 */
function canonicalDecimal(text: string): string {
  const [mantissa, exponent = "0"] = text.replace(/^\+/, "").split(/[eE]/);
  const negative = mantissa.startsWith("-");
  const [whole, fraction = ""] = mantissa.replace(/^-/, "").split(".");
  const digits = (whole + fraction).replace(/^0+/, "");
  const significant = digits.replace(/0+$/, "");
  if (significant === "") return "0";
  const power = Number(exponent) - fraction.length + (digits.length - significant.length);
  return `${negative ? "-" : ""}${significant}e${power}`;
}

/**
 * Why a typed decimal cannot go as it is, or null: a call carries a number as
 * a double, which holds whole numbers exactly only up to 2^53 and some 16
 * significant digits in all, and would send the nearest one it holds instead.
 */
function inexactNumber(text: string, value: number): string | null {
  if (canonicalDecimal(text) === canonicalDecimal(String(value))) return null;
  return `Invalid number: "${text}" cannot be sent exactly: it would arrive as ${String(value)}`;
}

/** A number field's text as the number it denotes, or why it denotes none (exactness, whole numbers and bounds included). */
export function parseNumberField(field: FormField, text: string): NumberParse {
  const trimmed = text.trim();
  if (!DECIMAL.test(trimmed)) return { ok: false, error: `Invalid number: "${trimmed}" is not a number` };
  const value = Number(trimmed);
  if (!Number.isFinite(value)) return { ok: false, error: `Invalid number: "${trimmed}" is too large` };
  const inexact = inexactNumber(trimmed, value);
  if (inexact !== null) return { ok: false, error: inexact };
  if (field.integer && !Number.isInteger(value)) return { ok: false, error: `Invalid number: "${trimmed}" is not a whole number` };
  if (field.min !== undefined && value < field.min) return { ok: false, error: `Must be at least ${field.min}` };
  if (field.max !== undefined && value > field.max) return { ok: false, error: `Must be at most ${field.max}` };
  if (field.exclusiveMin !== undefined && value <= field.exclusiveMin) return { ok: false, error: `Must be more than ${field.exclusiveMin}` };
  if (field.exclusiveMax !== undefined && value >= field.exclusiveMax) return { ok: false, error: `Must be less than ${field.exclusiveMax}` };
  return { ok: true, value };
}

/** Whether a field shows a text box: always, but for a drop-down whose typed text names none of its entries. */
export function isOtherText(field: FormField, text: string): boolean {
  return field.kind === "enum" && field.accepts !== undefined && text !== "" && !(field.options ?? []).includes(text);
}

/** Whether a checkbox shows ticked: its edit, else its default. */
export function shownChecked(field: FormField, args: Record<string, unknown>): boolean {
  return field.name in args ? args[field.name] === true : field.defaultChecked === true;
}

/** The text a field shows: the entered value, else the default, else nothing. */
export function shownText(field: FormField, args: Record<string, unknown>): string {
  if (field.name in args) {
    const value = args[field.name];
    if (value === undefined || value === null) return "";
    if (typeof value === "string") return value;
    // A value that came in as data rather than typed (a task's arguments, say).
    const entry = field.optionValues?.findIndex((option) => option === value) ?? -1;
    if (entry >= 0) return field.options![entry];
    return field.kind === "json" || field.kind === "enum" ? JSON.stringify(value, null, 2) : String(value);
  }
  const text = field.defaultText ?? "";
  // A drop-down shows its default only as one of its entries, or in the box for other values.
  if (field.kind === "enum" && field.accepts === undefined && !(field.options ?? []).includes(text)) return "";
  return text;
}

/** What a field sends as it stands: its edit, else, when required, the text it shows. */
function sentValue(field: FormField, args: Record<string, unknown>): unknown {
  if (field.name in args) return args[field.name];
  return field.required ? shownText(field, args) : undefined;
}

const KIND_NAMES: Record<Accepted, string> = {
  array: "an array ([...])",
  object: "an object ({...})",
  string: "a string",
  number: "a number",
  integer: "a whole number",
  boolean: "true or false",
  null: "null",
  any: "any value",
};

const takes = (accepts: Accepted[], value: unknown) => {
  const kind = jsonTypeOf(value);
  return accepts.some((t) => t === "any" || t === kind || (t === "number" && kind === "integer"));
};

// In JSON text, a string (skipped whole, so digits inside one are no number) or a number.
const JSON_STRING_OR_NUMBER = /"(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;

/** Why a number written in JSON text cannot go as it is, or null. */
function inexactJsonNumber(json: string): string | null {
  for (const [token] of json.matchAll(JSON_STRING_OR_NUMBER)) {
    if (token.startsWith('"')) continue;
    const inexact = inexactNumber(token, Number(token));
    if (inexact !== null) return inexact;
  }
  return null;
}

/**
 * A JSON box's text as the value it sends, or the reason it cannot be sent.
 * The text is read as JSON; where that gives no value the union takes but
 * the union takes a string, the text goes as typed (a name, a date range).
 * A number in it that the call cannot carry exactly is refused, not rounded.
 */
export function parseJsonField(field: FormField, text: string): Parse {
  const accepts = field.accepts ?? ["any"];
  let value: unknown;
  let reason: string | null = null;
  try {
    value = JSON.parse(text);
  } catch (error) {
    reason = error instanceof Error ? error.message : String(error);
  }
  if (reason === null && takes(accepts, value)) {
    const inexact = inexactJsonNumber(text);
    return inexact === null ? { ok: true, value } : { ok: false, error: inexact };
  }
  if (accepts.includes("string")) return { ok: true, value: text };
  if (reason !== null) return { ok: false, error: `Invalid JSON: ${reason}` };
  return { ok: false, error: `Invalid JSON: expected ${accepts.map((t) => KIND_NAMES[t]).join(" or ")}` };
}

/** A typed text as the value it sends: a number, JSON, a drop-down's entry (or its other value), else the text. */
function parseText(field: FormField, text: string): Parse {
  if (field.kind === "number") return parseNumberField(field, text);
  if (field.kind === "json") return parseJsonField(field, text);
  if (field.kind === "enum") {
    const entry = field.options?.indexOf(text) ?? -1;
    if (entry >= 0) return { ok: true, value: field.optionValues ? field.optionValues[entry] : text };
    if (field.accepts) return parseJsonField(field, text);
  }
  return { ok: true, value: text };
}

/** The reason a field's current text cannot be sent, or null (also for an empty field). */
export function fieldError(field: FormField, args: Record<string, unknown>): string | null {
  if (field.kind === "boolean" || field.kind === "text") return null;
  const value = sentValue(field, args);
  if (typeof value !== "string" || value.trim() === "") return null;
  const parsed = parseText(field, value);
  return parsed.ok ? null : parsed.error;
}

export interface PreparedArguments {
  /** The arguments as the call sends them, in the schema's order. */
  args: Record<string, unknown>;
  /** Per field whose text cannot be sent, its reason; the call is not made while any is present. */
  errors: Record<string, string>;
}

/**
 * The arguments as sent, in the schema's order: a cleared field left out
 * (empty text is no number, list or enum value, and a server takes an absent
 * optional argument for its default); a typed text parsed to its value; a
 * required field with what it shows even when never touched (a checkbox's
 * state, a default in a text, number or drop-down); an optional one only
 * once edited, so the server's default stands.
 */
export function prepareArguments(fields: FormField[], args: Record<string, unknown>): PreparedArguments {
  const sent: Record<string, unknown> = {};
  const errors: Record<string, string> = {};
  for (const field of fields) {
    const { name } = field;
    if (!(name in args) && !field.required) continue;
    if (!(name in args) && field.kind === "boolean") {
      sent[name] = field.defaultChecked === true;
      continue;
    }
    const value = sentValue(field, args);
    if (typeof value !== "string" || field.kind === "boolean") {
      // A value that came in as data (a task's arguments, say) goes as it is.
      if (value !== undefined) sent[name] = value;
      continue;
    }
    if (value === "" || (value.trim() === "" && field.kind !== "text")) continue;
    const parsed = parseText(field, value);
    if (parsed.ok) sent[name] = parsed.value;
    else errors[name] = parsed.error;
  }
  // Arguments the schema does not name (none come from the form itself) keep their place after it.
  const named = new Set(fields.map((field) => field.name));
  for (const [name, value] of Object.entries(args)) if (!named.has(name)) sent[name] = value;
  return { args: sent, errors };
}
