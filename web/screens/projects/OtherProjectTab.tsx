"use client";

import { X } from "lucide-react";
import { Disclosure } from "@/ui/marks";
import type { ReactNode } from "react";
import {
  buildHttpRecord,
  buildStdioRecord,
  canAddHttp,
  canAddStdio,
  type AuthChoice,
  type KeyValueRow,
} from "./record-builders";
import type { ProjectRecord } from "@/project-records/types";

export interface OtherProjectForm {
  name: string;
  type: "stdio" | "http";
  commandLine: string;
  envRows: KeyValueRow[];
  url: string;
  auth: AuthChoice;
  token: string;
  headerRows: KeyValueRow[];
  open: { env: boolean; auth: boolean; headers: boolean };
}

export const emptyOtherProjectForm = (): OtherProjectForm => ({
  name: "",
  type: "stdio",
  commandLine: "",
  envRows: [],
  url: "",
  auth: "none",
  token: "",
  headerRows: [],
  open: { env: false, auth: false, headers: false },
});

interface Props {
  form: OtherProjectForm;
  onChange: (form: OtherProjectForm) => void;
  onConnect: (record: ProjectRecord) => void;
}

function Section({
  title,
  open,
  onToggle,
  extra,
  children,
}: {
  title: string;
  open: boolean;
  onToggle: () => void;
  extra?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="rounded border border-border">
      <button type="button" className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm" aria-expanded={open} onClick={onToggle}>
        <Disclosure open={open} />
        <span className="flex-1 font-medium">{title}</span>
        {extra}
      </button>
      {open && <div className="space-y-2 border-t border-border p-3">{children}</div>}
    </div>
  );
}

function Rows({
  rows,
  keyPlaceholder,
  keyLabel,
  addLabel,
  onChange,
}: {
  rows: KeyValueRow[];
  keyPlaceholder: string;
  keyLabel: string;
  addLabel: string;
  onChange: (rows: KeyValueRow[]) => void;
}) {
  const set = (index: number, patch: Partial<KeyValueRow>) =>
    onChange(rows.map((row, i) => (i === index ? { ...row, ...patch } : row)));
  return (
    <>
      {rows.map((row, index) => (
        <div key={index} className="flex gap-2">
          <input className="input font-mono" aria-label={keyLabel} placeholder={keyPlaceholder} value={row.key} onChange={(e) => set(index, { key: e.target.value })} />
          <input className="input font-mono" aria-label="Value" placeholder="value" value={row.value} onChange={(e) => set(index, { value: e.target.value })} />
          <button type="button" className="btn btn-ghost btn-sm" title="Remove" aria-label="Remove" onClick={() => onChange(rows.filter((_, i) => i !== index))}>
            <X size={16} />
          </button>
        </div>
      ))}
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => onChange([...rows, { key: "", value: "" }])}>
        {addLabel}
      </button>
    </>
  );
}

/** The "Other Project" tab: a server given by a command line or a URL. */
export function OtherProjectTab({ form, onChange, onConnect }: Props) {
  const patch = (change: Partial<OtherProjectForm>) => onChange({ ...form, ...change });
  const toggle = (section: keyof OtherProjectForm["open"]) => patch({ open: { ...form.open, [section]: !form.open[section] } });
  const canAdd = form.type === "stdio" ? canAddStdio(form) : canAddHttp(form);

  const submit = () => {
    if (!canAdd) return;
    onConnect(form.type === "stdio" ? buildStdioRecord(form) : buildHttpRecord(form));
  };

  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <label className="flex flex-col gap-1 text-sm">
        Project Name
        <input className="input" placeholder="e.g. My Custom Server" value={form.name} onChange={(e) => patch({ name: e.target.value })} />
      </label>
      <label className="flex flex-col gap-1 text-sm">
        Connection Type
        <select className="input" value={form.type} onChange={(e) => patch({ type: e.target.value === "http" ? "http" : "stdio" })}>
          <option value="stdio">STDIO (Standard Input/Output)</option>
          <option value="http">HTTP (Streamable HTTP)</option>
        </select>
      </label>

      {form.type === "stdio" ? (
        <>
          <label className="flex flex-col gap-1 text-sm">
            Command
            <input className="input font-mono" placeholder="uvx mcp-server-name" value={form.commandLine} onChange={(e) => patch({ commandLine: e.target.value })} />
          </label>
          <Section
            title="Environment Variables"
            open={form.open.env}
            onToggle={() => toggle("env")}
            extra={form.envRows.length > 0 ? <span className="badge badge-secondary">{form.envRows.length}</span> : null}
          >
            <Rows rows={form.envRows} keyPlaceholder="KEY" keyLabel="Variable name" addLabel="Add Variable" onChange={(envRows) => patch({ envRows })} />
          </Section>
        </>
      ) : (
        <>
          <label className="flex flex-col gap-1 text-sm">
            URL
            <input className="input font-mono" placeholder="http://localhost:8080/mcp" value={form.url} onChange={(e) => patch({ url: e.target.value })} />
          </label>
          <Section
            title="Authentication"
            open={form.open.auth}
            onToggle={() => toggle("auth")}
            extra={form.auth === "bearer" ? <span className="badge badge-warning">Bearer Token</span> : null}
          >
            <div className="flex gap-4 text-sm">
              {(["none", "bearer"] as const).map((choice) => (
                <label key={choice} className="flex items-center gap-1">
                  <input type="radio" name="auth" checked={form.auth === choice} onChange={() => patch({ auth: choice })} />
                  {choice === "none" ? "None" : "Bearer Token"}
                </label>
              ))}
            </div>
            {form.auth === "bearer" && (
              <>
                <input
                  className="input font-mono"
                  type="password"
                  aria-label="Bearer token"
                  placeholder="Enter bearer token..."
                  autoComplete="off"
                  value={form.token}
                  onChange={(e) => patch({ token: e.target.value })}
                />
                <p className="text-xs text-muted-foreground">
                  Token will be sent as Authorization: Bearer header. You can also manage auth from the Authentication page after connecting.
                </p>
              </>
            )}
          </Section>
          <Section title="Custom Headers" open={form.open.headers} onToggle={() => toggle("headers")}>
            <Rows rows={form.headerRows} keyPlaceholder="Header-Name" keyLabel="Header name" addLabel="Add Header" onChange={(headerRows) => patch({ headerRows })} />
          </Section>
        </>
      )}

      <div className="flex justify-end">
        <button type="submit" className="btn btn-primary" disabled={!canAdd}>
          Add Server
        </button>
      </div>
    </form>
  );
}
