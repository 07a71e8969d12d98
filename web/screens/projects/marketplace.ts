// The public list of MCP servers: loading it, reading the few fields the
// dialog uses, and choosing how a listed server is started.
import { DEFAULT_MARKETPLACE_URL } from "@/config/build-settings";
import { stdioRecord } from "./record-builders";
import type { ProjectRecord } from "@/project-records/types";

export const MARKETPLACE_PATH = "/api/servers.json";
/** Browser-storage key that overrides the built-in marketplace address. */
export const MARKETPLACE_URL_KEY = "marketplace_url";
export const MARKETPLACE_LOAD_FAILED = "Failed to load marketplace";

/** Installation kinds in the order they are preferred. */
export const INSTALLATION_PRIORITY = ["npm", "uvx", "custom", "docker"] as const;

export interface MarketplaceInstallation {
  command?: string;
  args?: string[];
  env?: Record<string, unknown>;
}

export interface MarketplaceArgument {
  description?: string;
  example?: string;
  required?: boolean;
}

export interface MarketplaceServer {
  display_name?: string;
  name?: string;
  description?: string;
  categories?: string[];
  installations?: Record<string, MarketplaceInstallation>;
  arguments?: Record<string, MarketplaceArgument>;
}

export interface EnvKey {
  key: string;
  description: string;
  example: string;
}

export interface PickedInstallation {
  command: string;
  args: string[];
  envKeys: EnvKey[];
}

export interface MarketplaceEntry {
  id: string;
  server: MarketplaceServer;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

/** The address in use: a stored override, else the built-in one. */
export function marketplaceBaseUrl(): string {
  try {
    const stored = localStorage.getItem(MARKETPLACE_URL_KEY)?.trim();
    if (stored) return stored;
  } catch {
    // no storage: the built-in address
  }
  return DEFAULT_MARKETPLACE_URL;
}

export function marketplaceListUrl(base: string): string {
  return base.replace(/\/+$/, "") + MARKETPLACE_PATH;
}

/** The list's entries in the object's order; anything that is not an object is left out. */
export function entriesOf(list: unknown): MarketplaceEntry[] {
  if (!isObject(list)) return [];
  return Object.entries(list)
    .filter(([, server]) => isObject(server))
    .map(([id, server]) => ({ id, server: server as MarketplaceServer }));
}

/** Fetches the list; rejects with the text the dialog shows. */
export async function loadMarketplace(base = marketplaceBaseUrl(), fetchFn: typeof fetch = fetch): Promise<MarketplaceEntry[]> {
  let body: unknown;
  try {
    const response = await fetchFn(marketplaceListUrl(base), { credentials: "omit" });
    if (!response.ok) throw new Error(`${MARKETPLACE_LOAD_FAILED}: ${response.status}`);
    body = await response.json();
  } catch (error) {
    throw new Error(error instanceof Error ? error.message : MARKETPLACE_LOAD_FAILED);
  }
  if (!isObject(body)) throw new Error(MARKETPLACE_LOAD_FAILED);
  return entriesOf(body);
}

export function shownName(id: string, server: MarketplaceServer): string {
  if (typeof server.display_name === "string" && server.display_name !== "") return server.display_name;
  if (typeof server.name === "string" && server.name !== "") return server.name;
  return id;
}

export const shownDescription = (server: MarketplaceServer) => textOr(server.description, "MCP server");

export function matchesSearch(entry: MarketplaceEntry, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  const { server } = entry;
  return [shownName(entry.id, server), textOr(server.description, ""), texts(server.categories).join(" ")].some((field) =>
    field.toLowerCase().includes(needle),
  );
}

/** How the server is started, or nothing when it lists no installation. */
export function pickMarketplaceInstallation(_id: string, server: MarketplaceServer): PickedInstallation | null {
  const installations = isObject(server.installations) ? server.installations : {};
  const kinds = Object.keys(installations);
  if (kinds.length === 0) return null;
  const kind = INSTALLATION_PRIORITY.find((k) => k in installations) ?? kinds[0];
  const chosen: MarketplaceInstallation = isObject(installations[kind]) ? installations[kind] : {};
  const argumentsByKey = isObject(server.arguments) ? server.arguments : {};
  const describe = (key: string): EnvKey => {
    const argument = isObject(argumentsByKey[key]) ? argumentsByKey[key] : {};
    return { key, description: textOr(argument.description, ""), example: textOr(argument.example, "") };
  };
  const envKeys = Object.keys(isObject(chosen.env) ? chosen.env : {}).map(describe);
  for (const [key, argument] of Object.entries(argumentsByKey)) {
    if (isObject(argument) && argument.required === true && !envKeys.some((listed) => listed.key === key)) {
      envKeys.push(describe(key));
    }
  }
  return { command: textOr(chosen.command, ""), args: texts(chosen.args), envKeys };
}

/** The record of a listed server; `env` only when the server asks for variables. */
export function marketplaceRecord(
  name: string,
  picked: PickedInstallation,
  env?: Record<string, string>,
  now = new Date(),
): ProjectRecord {
  return stdioRecord(name, picked.command, picked.args, env, now);
}
