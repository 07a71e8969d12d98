// The argument form built from a tool's input schema. Only fields the user
// edited are sent; defaults are shown, not sent.

export type FieldKind = "boolean" | "enum" | "number" | "text";

export interface FormField {
  name: string;
  kind: FieldKind;
  label: string;
  /** Shown with "*" and refused empty by the browser; never for a checkbox. */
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
}

type Schema = { properties?: unknown; required?: unknown } | null | undefined;
type Property = Record<string, unknown>;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const asText = (value: unknown) => (typeof value === "string" ? value : JSON.stringify(value) ?? String(value));

export function formFields(schema: Schema): FormField[] {
  const properties = isObject(schema) && isObject(schema.properties) ? schema.properties : {};
  const required = new Set(isObject(schema) && Array.isArray(schema.required) ? schema.required.map(String) : []);
  return Object.entries(properties).map(([name, raw]) => {
    const p: Property = isObject(raw) ? raw : {};
    const title = typeof p.title === "string" && p.title !== "" ? p.title : name;
    const description = typeof p.description === "string" && p.description !== "" ? p.description : undefined;
    const defaultText = p.default !== undefined && p.default !== null ? asText(p.default) : undefined;
    if (p.type === "boolean") return { name, kind: "boolean", label: title, required: false, description };
    const base = { name, label: title, required: required.has(name), description, defaultText };
    if (Array.isArray(p.enum)) {
      return { ...base, kind: "enum", options: p.enum.map(asText), emptyLabel: description ?? `Select ${title}` };
    }
    if (p.type === "number" || p.type === "integer") {
      return {
        ...base,
        kind: "number",
        ...(typeof p.minimum === "number" ? { min: p.minimum } : {}),
        ...(typeof p.maximum === "number" ? { max: p.maximum } : {}),
      };
    }
    return { ...base, kind: "text" };
  });
}

/** What an edit of the field sends: a number field's text as a number ("" when emptied), other text as it is. */
export function editedValue(field: FormField, input: string | boolean): unknown {
  if (field.kind === "boolean") return input === true;
  const text = String(input);
  if (field.kind === "number") return text === "" ? "" : Number(text);
  return text;
}

/** The text a field shows: the entered value, else the default, else nothing. */
export function shownText(field: FormField, args: Record<string, unknown>): string {
  if (field.name in args) {
    const value = args[field.name];
    return value === undefined || value === null ? "" : String(value);
  }
  return field.defaultText ?? "";
}
