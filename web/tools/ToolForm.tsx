"use client";

import { useEffect, useRef, type FormEvent, type ReactNode } from "react";
import { editedValue, fieldError, shownText, type FormField } from "./form";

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
}

/** A list or object argument typed as JSON. */
function JsonField({ id, field, text, error, onText }: CheckedFieldProps) {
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
      aria-invalid={error ? true : undefined}
      aria-describedby={error ? `${id}-error` : undefined}
      value={text}
      onChange={(e) => onText(e.target.value)}
    />
  );
}

/**
 * A number typed as text: the field shows every key as typed ("1.", "-",
 * "007"), which a number input hides from the page, and says why a text is no number.
 */
function NumberField({ id, field, text, error, onText }: CheckedFieldProps) {
  const ref = useValidity<HTMLInputElement>(error);
  return (
    <input
      ref={ref}
      id={id}
      name={field.name}
      className="input"
      type="text"
      inputMode="decimal"
      autoComplete="off"
      spellCheck={false}
      required={field.required}
      placeholder={field.description}
      aria-invalid={error ? true : undefined}
      aria-describedby={error ? `${id}-error` : undefined}
      value={text}
      onChange={(e) => onText(e.target.value)}
    />
  );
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
    <form onSubmit={submit} className="space-y-4" data-testid="tool-form">
      {fields.length === 0 ? <p className="text-sm text-muted-foreground">{emptyText}</p> : null}
      {fields.map((field) => {
        const id = `arg-${field.name}`;
        const label = (
          <label htmlFor={id} className="mb-1 block text-sm font-medium">
            {field.label}
            {field.required ? <span className="ml-0.5 text-error">*</span> : null}
          </label>
        );
        let control: ReactNode;
        if (field.kind === "boolean") {
          return (
            <div key={field.name}>
              <label className="flex items-center gap-2 text-sm font-medium">
                {/* No browser "required": unticked is a value, sent as false. */}
                <input
                  id={id}
                  name={field.name}
                  type="checkbox"
                  checked={args[field.name] === true}
                  onChange={(e) => onEdit(field.name, editedValue(field, e.target.checked))}
                />
                <span>
                  {field.label}
                  {field.required ? <span className="ml-0.5 text-error">*</span> : null}
                </span>
              </label>
              {field.description ? <p className="mt-1 text-xs text-muted-foreground">{field.description}</p> : null}
            </div>
          );
        }
        if (field.kind === "enum") {
          control = (
            <select
              id={id}
              name={field.name}
              className="input"
              required={field.required}
              value={shownText(field, args)}
              onChange={(e) => onEdit(field.name, editedValue(field, e.target.value))}
            >
              <option value="">{field.emptyLabel}</option>
              {field.options?.map((option) => (
                <option key={option} value={option}>
                  {option}
                </option>
              ))}
            </select>
          );
        } else if (field.kind === "json" || field.kind === "number") {
          const error = fieldError(field, args);
          const Checked = field.kind === "json" ? JsonField : NumberField;
          control = (
            <>
              <Checked id={id} field={field} text={shownText(field, args)} error={error} onText={(text) => onEdit(field.name, editedValue(field, text))} />
              {error ? (
                <p id={`${id}-error`} className="mt-1 break-words text-xs text-error" role="alert" data-testid={`${field.kind}-error-${field.name}`}>
                  {error}
                </p>
              ) : null}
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
              value={shownText(field, args)}
              onChange={(e) => onEdit(field.name, editedValue(field, e.target.value))}
            />
          );
        }
        return (
          <div key={field.name}>
            {label}
            {control}
            {field.description ? <p className="mt-1 text-xs text-muted-foreground">{field.description}</p> : null}
          </div>
        );
      })}
      {children}
    </form>
  );
}
