// The argument form built from a tool's input schema. Only fields the user
// edited are sent (a cleared one is left out); defaults are shown, not sent.
// A required checkbox is the one exception: its state is always sent.

export type FieldKind = "boolean" | "enum" | "number" | "text" | "json";

/** What a JSON field's text must parse to. */
export type JsonKind = "array" | "object";

export interface FormField {
  name: string;
  kind: FieldKind;
  label: string;
  /** Shown with "*"; refused empty by the browser, and a checkbox's state is always sent. */
  required: boolean;
  description?: string;
  /** Drop-down entries after the empty first one, as text. */
  options?: string[];
  /** The empty first entry's label. */
  emptyLabel?: string;
  min?: number;
  max?: number;
  /** The schema default as the field shows it. */
  defaultText?: string;
  /** JSON fields: the kind the text must parse to. */
  jsonKind?: JsonKind;
  /** JSON fields: the schema default as JSON text, else an empty list or object. */
  placeholder?: string;
}

type Schema = { properties?: unknown; required?: unknown } | null | undefined;
type Property = Record<string, unknown>;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const asText = (value: unknown) => (typeof value === "string" ? value : JSON.stringify(value) ?? String(value));

/**
 * The one kind a property's field is built for: its `type`, or the first
 * entry of a `type` list other than "null" (["string", "null"] is a string);
 * without a type, `properties` means an object and `items` a list.
 */
function concreteType(p: Property): string | undefined {
  if (typeof p.type === "string") return p.type;
  if (Array.isArray(p.type)) {
    const first = p.type.find((entry) => typeof entry === "string" && entry !== "null");
    if (typeof first === "string") return first;
  }
  if (p.type === undefined) {
    if (isObject(p.properties)) return "object";
    if (p.items !== undefined) return "array";
  }
  return undefined;
}

export function formFields(schema: Schema): FormField[] {
  const properties = isObject(schema) && isObject(schema.properties) ? schema.properties : {};
  const required = new Set(isObject(schema) && Array.isArray(schema.required) ? schema.required.map(String) : []);
  return Object.entries(properties).map(([name, raw]) => {
    const p: Property = isObject(raw) ? raw : {};
    const type = concreteType(p);
    const title = typeof p.title === "string" && p.title !== "" ? p.title : name;
    const description = typeof p.description === "string" && p.description !== "" ? p.description : undefined;
    const defaultText = p.default !== undefined && p.default !== null ? asText(p.default) : undefined;
    const base = { name, label: title, required: required.has(name), description };
    if (type === "boolean") return { ...base, kind: "boolean" };
    if (Array.isArray(p.enum)) {
      return { ...base, defaultText, kind: "enum", options: p.enum.map(asText), emptyLabel: description ?? `Select ${title}` };
    }
    if (type === "array" || type === "object") {
      // The default is a hint here, not a value: a field showing it as text
      // would look filled while sending nothing.
      const placeholder = p.default !== undefined && p.default !== null ? JSON.stringify(p.default) : type === "array" ? "[]" : "{}";
      return { ...base, kind: "json", jsonKind: type, placeholder };
    }
    if (type === "number" || type === "integer") {
      return {
        ...base,
        defaultText,
        kind: "number",
        ...(typeof p.minimum === "number" ? { min: p.minimum } : {}),
        ...(typeof p.maximum === "number" ? { max: p.maximum } : {}),
      };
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

export type NumberParse = { ok: true; value: number } | { ok: false; error: string };

/** A number field's text as the number it denotes, or why it denotes none (bounds included). */
export function parseNumberField(field: FormField, text: string): NumberParse {
  const trimmed = text.trim();
  if (!DECIMAL.test(trimmed)) return { ok: false, error: `Invalid number: "${trimmed}" is not a number` };
  const value = Number(trimmed);
  if (!Number.isFinite(value)) return { ok: false, error: `Invalid number: "${trimmed}" is too large` };
  if (field.min !== undefined && value < field.min) return { ok: false, error: `Must be at least ${field.min}` };
  if (field.max !== undefined && value > field.max) return { ok: false, error: `Must be at most ${field.max}` };
  return { ok: true, value };
}

/** The text a field shows: the entered value, else the default, else nothing. */
export function shownText(field: FormField, args: Record<string, unknown>): string {
  if (field.name in args) {
    const value = args[field.name];
    if (value === undefined || value === null) return "";
    // A value that came in as data rather than typed (a task's arguments, say) shows as JSON.
    return field.kind === "json" && typeof value !== "string" ? JSON.stringify(value, null, 2) : String(value);
  }
  return field.defaultText ?? "";
}

export type JsonParse = { ok: true; value: unknown } | { ok: false; error: string };

/** A JSON field's text as the value it sends, or the reason it cannot be sent. */
export function parseJsonField(field: FormField, text: string): JsonParse {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return { ok: false, error: `Invalid JSON: ${error instanceof Error ? error.message : String(error)}` };
  }
  const isArray = Array.isArray(value);
  if (field.jsonKind === "array" && !isArray) return { ok: false, error: "Invalid JSON: expected an array ([...])" };
  if (field.jsonKind === "object" && (isArray || !isObject(value))) {
    return { ok: false, error: "Invalid JSON: expected an object ({...})" };
  }
  return { ok: true, value };
}

/** The reason a JSON or number field's current text cannot be sent, or null (also for an empty field). */
export function fieldError(field: FormField, args: Record<string, unknown>): string | null {
  if (field.kind !== "json" && field.kind !== "number") return null;
  const value = args[field.name];
  if (typeof value !== "string" || value.trim() === "") return null;
  const parsed = field.kind === "json" ? parseJsonField(field, value) : parseNumberField(field, value);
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
 * optional argument for its default); a number or JSON field's text parsed;
 * a required checkbox with its state even when never touched, since the form
 * shows it unticked; an optional one only once edited.
 */
export function prepareArguments(fields: FormField[], args: Record<string, unknown>): PreparedArguments {
  const sent: Record<string, unknown> = {};
  const errors: Record<string, string> = {};
  for (const field of fields) {
    const { name } = field;
    if (!(name in args)) {
      if (field.kind === "boolean" && field.required) sent[name] = false;
      continue;
    }
    const value = args[name];
    if (typeof value !== "string" || field.kind === "boolean") {
      // A value that came in as data (a task's arguments, say) goes as it is.
      if (value !== undefined) sent[name] = value;
      continue;
    }
    if (value.trim() === "" && field.kind !== "text") continue;
    if (value === "") continue;
    if (field.kind === "json" || field.kind === "number") {
      const parsed = field.kind === "json" ? parseJsonField(field, value) : parseNumberField(field, value);
      if (parsed.ok) sent[name] = parsed.value;
      else errors[name] = parsed.error;
      continue;
    }
    sent[name] = value;
  }
  // Arguments the schema does not name (none come from the form itself) keep their place after it.
  const named = new Set(fields.map((field) => field.name));
  for (const [name, value] of Object.entries(args)) if (!named.has(name)) sent[name] = value;
  return { args: sent, errors };
}
