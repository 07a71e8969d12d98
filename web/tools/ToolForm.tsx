"use client";

import type { FormEvent, ReactNode } from "react";
import { editedValue, shownText, type FormField } from "./form";

export interface ToolFormProps {
  fields: FormField[];
  args: Record<string, unknown>;
  onEdit: (name: string, value: unknown) => void;
  onSubmit: () => void;
  /** Shown when the schema has no properties. */
  emptyText?: string;
  children?: ReactNode;
}

/** The argument form; the browser refuses to submit a required field left empty. */
export function ToolForm({ fields, args, onEdit, onSubmit, emptyText = "No arguments required for this tool", children }: ToolFormProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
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
