"use client";

import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { dedent } from "@/ui/cut-text";
import { editedValue, fieldError, isOtherText, shownChecked, shownText, type FormField } from "./form";

export interface ToolFormProps {
  fields: FormField[];
  args: Record<string, unknown>;
  onEdit: (name: string, value: unknown) => void;
  onSubmit: () => void;
  /** Shown when the schema has no properties. */
  emptyText?: string;
  children?: ReactNode;
}

/**
 * The drop-down entry that opens a box for a value the union takes beside its
 * choices; U+FFFF is a noncharacter, so no entry's own text can be it.
 */
const OTHER = "\uffffother";

/**
 * A field's fault is also its validity, so every button of the form that
 * checks the form (Execute, Run as Task) is refused while its text cannot be sent.
 */
function useValidity<T extends HTMLInputElement | HTMLTextAreaElement>(error: string | null) {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    ref.current?.setCustomValidity(error ?? "");
  }, [error]);
  return ref;
}

interface CheckedFieldProps {
  id: string;
  field: FormField;
  text: string;
  error: string | null;
  onText: (text: string) => void;
  label?: string;
}

/** Where a JSON text may hold a list or object, it gets room for several lines. */
const multiLine = (field: FormField) => field.accepts?.some((t) => t === "array" || t === "object" || t === "any") ?? false;

/** A value typed as JSON: a list, an object, or any value of a union. */
function JsonField({ id, field, text, error, onText, label }: CheckedFieldProps) {
  const ref = useValidity<HTMLTextAreaElement>(error);
  return (
    <textarea
      ref={ref}
      id={id}
      name={field.name}
      className="input min-h-20 font-mono text-xs"
      rows={4}
      spellCheck={false}
      required={field.required}
      placeholder={field.placeholder}
      aria-label={label}
      aria-invalid={error ? true : undefined}
      aria-describedby={error ? `${id}-error` : undefined}
      value={text}
      onChange={(e) => onText(e.target.value)}
    />
  );
}

/**
 * A number, or a union's other value, typed as text: the field shows every
 * key as typed ("1.", "-", "007"), which a number input hides from the page,
 * and says why a text cannot be sent.
 */
function LineField({ id, field, text, error, onText, label }: CheckedFieldProps) {
  const ref = useValidity<HTMLInputElement>(error);
  return (
    <input
      ref={ref}
      id={id}
      name={field.name}
      className="input"
      type="text"
      inputMode={field.kind !== "number" ? undefined : field.integer ? "numeric" : "decimal"}
      autoComplete="off"
      spellCheck={false}
      required={field.required}
      placeholder={field.kind === "number" ? field.description : field.placeholder}
      aria-label={label}
      aria-invalid={error ? true : undefined}
      aria-describedby={error ? `${id}-error` : undefined}
      value={text}
      onChange={(e) => onText(e.target.value)}
    />
  );
}

function FieldError({ id, field, error }: { id: string; field: FormField; error: string | null }) {
  if (!error) return null;
  return (
    <p id={`${id}-error`} className="mt-1 break-words text-xs text-error" role="alert" data-testid={`${field.kind}-error-${field.name}`}>
      {error}
    </p>
  );
}

interface EnumFieldProps {
  id: string;
  field: FormField;
  text: string;
  /** Whether the field holds an edit; "Other value…" chosen with nothing typed yet is one. */
  edited: boolean;
  onText: (text: string) => void;
}

/**
 * A drop-down of the schema's choices; where the union also takes other
 * values, "Other value…" opens a box for one, read as the JSON box reads its text.
 */
function EnumField({ id, field, text, edited, onText }: EnumFieldProps) {
  const [otherChosen, setOtherChosen] = useState(false);
  const open = field.accepts !== undefined;
  const otherShown = open && ((otherChosen && edited) || isOtherText(field, text));
  const options = field.options ?? [];
  const error = otherShown ? fieldError(field, { [field.name]: text }) : null;
  const Other = multiLine(field) ? JsonField : LineField;
  return (
    <>
      {/* The engine counts a drop-down's long entry as overflow of the pane, which then
          scrolls sideways: the wrapper clips it, with room left for the focus ring. */}
      <div className="-m-0.5 overflow-hidden p-0.5">
        <select
          id={id}
          name={otherShown ? undefined : field.name}
          className="input min-w-0 max-w-full"
          required={field.required}
          value={otherShown ? OTHER : options.includes(text) ? text : ""}
          onChange={(e) => {
            const chosen = e.target.value;
            setOtherChosen(chosen === OTHER);
            onText(chosen === OTHER ? "" : chosen);
          }}
        >
          <option value="">{field.emptyLabel}</option>
          {options.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
          {open ? <option value={OTHER}>Other value…</option> : null}
        </select>
      </div>
      {otherShown ? (
        <div className="mt-2">
          <Other id={`${id}-other`} field={field} text={text} error={error} onText={onText} label={`${field.label}: other value`} />
          <FieldError id={`${id}-other`} field={field} error={error} />
        </div>
      ) : null}
    </>
  );
}

/** A server's description as written: its own line breaks and indents, the indent of the whole text taken off. */
function Description({ text }: { text?: string }) {
  if (!text) return null;
  return <p className="mt-1 whitespace-pre-wrap text-xs text-muted-foreground wrap-anywhere">{dedent(text)}</p>;
}

/** The argument form; the browser refuses to submit a required field left empty. */
export function ToolForm({ fields, args, onEdit, onSubmit, emptyText = "No arguments required for this tool", children }: ToolFormProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    // A submit that skipped the browser's check still never sends text that is no JSON or number.
    if (fields.some((field) => fieldError(field, args) !== null)) return;
    onSubmit();
  };
  return (
    <form onSubmit={submit} className="min-w-0 space-y-4" data-testid="tool-form">
      {fields.length === 0 ? <p className="text-sm text-muted-foreground">{emptyText}</p> : null}
      {fields.map((field) => {
        const id = `arg-${field.name}`;
        const edit = (text: string) => onEdit(field.name, editedValue(field, text));
        const marked = (
          <>
            {field.label}
            {field.required ? <span className="ml-0.5 text-error">*</span> : null}
          </>
        );
        if (field.kind === "boolean") {
          return (
            <div key={field.name} className="min-w-0">
              <label className="flex items-center gap-2 text-sm font-medium">
                {/* No browser "required": unticked is a value, sent as false. */}
                <input
                  id={id}
                  name={field.name}
                  type="checkbox"
                  checked={shownChecked(field, args)}
                  onChange={(e) => onEdit(field.name, editedValue(field, e.target.checked))}
                />
                <span className="min-w-0 wrap-anywhere">{marked}</span>
              </label>
              <Description text={field.description} />
            </div>
          );
        }
        let control: ReactNode;
        const text = shownText(field, args);
        if (field.kind === "enum") {
          control = <EnumField id={id} field={field} text={text} edited={field.name in args} onText={edit} />;
        } else if (field.kind === "json" || field.kind === "number") {
          const error = fieldError(field, args);
          const Checked = field.kind === "json" ? JsonField : LineField;
          control = (
            <>
              <Checked id={id} field={field} text={text} error={error} onText={edit} />
              <FieldError id={id} field={field} error={error} />
            </>
          );
        } else {
          control = (
            <input
              id={id}
              name={field.name}
              className="input"
              type="text"
              required={field.required}
              placeholder={field.description}
              value={text}
              onChange={(e) => edit(e.target.value)}
            />
          );
        }
        return (
          <div key={field.name} className="min-w-0">
            <label htmlFor={id} className="mb-1 block text-sm font-medium wrap-anywhere">
              {marked}
            </label>
            {control}
            <Description text={field.description} />
          </div>
        );
      })}
      {children}
    </form>
  );
}
