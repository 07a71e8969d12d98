// Records for servers the user describes by hand: a command line (stdio) or a
// URL (HTTP). Only the non-empty checks happen here; a bad command or URL
// shows up when the connection is tried.
import type { ProjectRecord } from "@/project-records/types";

export interface KeyValueRow {
  key: string;
  value: string;
}

export type AuthChoice = "none" | "bearer";

/** The trimmed command split at runs of white space; quotes stay part of the pieces. */
export function splitCommand(commandLine: string): { command: string; args: string[] } {
  const pieces = commandLine.trim().split(/\s+/).filter((piece) => piece !== "");
  return { command: pieces[0] ?? "", args: pieces.slice(1) };
}

/** Rows with a non-blank trimmed key, key trimmed and value as typed; a later row wins. */
export function rowsToObject(rows: KeyValueRow[]): Record<string, string> | undefined {
  const out: Record<string, string> = {};
  for (const row of rows) {
    const key = row.key.trim();
    if (key !== "") out[key] = row.value;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

/** The bearer header first, then the rows, so an "Authorization" row replaces it. */
export function buildHeaders(auth: AuthChoice, token: string, rows: KeyValueRow[]): Record<string, string> | undefined {
  const headers: Record<string, string> = {};
  if (auth === "bearer" && token.trim() !== "") headers.Authorization = `Bearer ${token.trim()}`;
  Object.assign(headers, rowsToObject(rows) ?? {});
  return Object.keys(headers).length > 0 ? headers : undefined;
}

export interface StdioForm {
  name: string;
  commandLine: string;
  envRows: KeyValueRow[];
}

export interface HttpForm {
  name: string;
  url: string;
  auth: AuthChoice;
  token: string;
  headerRows: KeyValueRow[];
}

export const canAddStdio = (form: Pick<StdioForm, "name" | "commandLine">) =>
  form.name.trim() !== "" && form.commandLine.trim() !== "";

export const canAddHttp = (form: Pick<HttpForm, "name" | "url">) => form.name.trim() !== "" && form.url.trim() !== "";

export function stdioRecord(
  name: string,
  command: string,
  args: string[],
  env: Record<string, string> | undefined,
  now: Date,
): ProjectRecord {
  return {
    name,
    path: `stdio://${name}`,
    hasWidgets: false,
    widgetsPort: 0,
    mcpServerPath: "",
    connectionType: "stdio",
    command,
    args,
    ...(env ? { env } : {}),
    lastConnected: now.toISOString(),
  };
}

export function buildStdioRecord(form: StdioForm, now = new Date()): ProjectRecord {
  const { command, args } = splitCommand(form.commandLine);
  return stdioRecord(form.name.trim(), command, args, rowsToObject(form.envRows), now);
}

export function buildHttpRecord(form: HttpForm, now = new Date()): ProjectRecord {
  const name = form.name.trim();
  const headers = buildHeaders(form.auth, form.token, form.headerRows);
  return {
    name,
    path: `http://${name}`,
    hasWidgets: false,
    widgetsPort: 0,
    mcpServerPath: "",
    connectionType: "http",
    url: form.url.trim(),
    ...(headers ? { headers } : {}),
    lastConnected: now.toISOString(),
  };
}
