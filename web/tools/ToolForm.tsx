"use client";

import { useEffect, useRef, type FormEvent, type ReactNode } from "react";
import { editedValue, jsonFieldError, shownText, type FormField } from "./form";

export interface ToolFormProps {
  fields: FormField[];
  args: Record<string, unknown>;
  onEdit: (name: string, value: unknown) => void;
  onSubmit: () => void;
  /** Shown when the schema has no properties. */
  emptyText?: string;
  children?: ReactNode;
}

interface JsonFieldProps {
  id: string;
  field: FormField;
  text: string;
  error: string | null;
  onText: (text: string) => void;
}

/**
 * A list or object argument typed as JSON. Its fault is also the field's
 * validity, so every button of the form that checks the form (Execute, Run
 * as Task) is refused while the text cannot be sent.
 */
function JsonField({ id, field, text, error, onText }: JsonFieldProps) {
  const ref = useRef<HTMLTextAreaElement | null>(null);
  useEffect(() => {
    ref.current?.setCustomValidity(error ?? "");
  }, [error]);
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

/** The argument form; the browser refuses to submit a required field left empty. */
export function ToolForm({ fields, args, onEdit, onSubmit, emptyText = "No arguments required for this tool", children }: ToolFormProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    // A submit that skipped the browser's check still never sends text that is not JSON.
    if (fields.some((field) => jsonFieldError(field, args) !== null)) return;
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
                <input
                  id={id}
                  name={field.name}
                  type="checkbox"
                  checked={args[field.name] === true}
                  onChange={(e) => onEdit(field.name, editedValue(field, e.target.checked))}
                />
                {field.label}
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
        } else if (field.kind === "json") {
          const error = jsonFieldError(field, args);
          control = (
            <>
              <JsonField id={id} field={field} text={shownText(field, args)} error={error} onText={(text) => onEdit(field.name, editedValue(field, text))} />
              {error ? (
                <p id={`${id}-error`} className="mt-1 break-words text-xs text-error" role="alert" data-testid={`json-error-${field.name}`}>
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
              type={field.kind === "number" ? "number" : "text"}
              min={field.min}
              max={field.max}
              step={field.kind === "number" ? "any" : undefined}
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
