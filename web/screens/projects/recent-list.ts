// How the connection screen lists the recent projects: filter, search, the
// short list, badges, second line and age.
import { connectionTypeOf, type ProjectRecord } from "@/project-records/types";

export type TypeFilter = "all" | "stdio" | "http";
export const SHORT_LIST_LENGTH = 4;

export function passesFilter(record: ProjectRecord, filter: TypeFilter): boolean {
  return filter === "all" || connectionTypeOf(record) === filter;
}

/** A blank search keeps everything; otherwise the lower-cased text (untrimmed) must occur in name, path or URL. */
export function matchesSearch(record: ProjectRecord, search: string): boolean {
  if (search.trim() === "") return true;
  const needle = search.toLowerCase();
  return [record.name, record.path, record.url ?? ""].some((field) => (field ?? "").toLowerCase().includes(needle));
}

export function filterRecent(list: ProjectRecord[], filter: TypeFilter, search: string): ProjectRecord[] {
  return list.filter((record) => passesFilter(record, filter)).filter((record) => matchesSearch(record, search));
}

export function badgesOf(record: ProjectRecord): string[] {
  switch (connectionTypeOf(record)) {
    case "http":
      return ["HTTP", "URL"];
    case "stdio":
      return ["STDIO"];
    default:
      return ["STDIO", "PATH"];
  }
}

/**
 * A folder as the user knows it: "~" and the rest of the path when it lies in
 * the home folder, else the whole path. Without a home folder (not yet read,
 * or outside the desktop app) the whole path is the only true text.
 */
export function homeRelativePath(path: string, home: string | null): string {
  const base = home ? home.replace(/\/+$/, "") : null;
  if (base === null) return path;
  if (path === base || path === `${base}/`) return "~";
  // The separator matters: /home/al is not inside /home/a.
  return path.startsWith(`${base}/`) ? `~${path.slice(base.length)}` : path;
}

export function secondLine(record: ProjectRecord, home: string | null = null): string {
  switch (connectionTypeOf(record)) {
    case "http":
      return record.url ?? "";
    case "stdio":
      return [record.command ?? "", ...(record.args ?? [])].join(" ").trim();
    default:
      return homeRelativePath(record.path, home);
  }
}

/** The age of a time stamp in the screen's short form; empty without a valid time. */
export function formatAge(lastConnected: string | undefined, now: number = Date.now()): string {
  if (!lastConnected) return "";
  const then = Date.parse(lastConnected);
  if (Number.isNaN(then)) return "";
  const minutes = Math.floor((now - then) / 60000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  const weeks = Math.floor(days / 7);
  if (weeks < 5) return `${weeks}w ago`;
  return `${Math.floor(days / 30)}mo ago`;
}
