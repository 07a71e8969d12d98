// The connect dialog's folder browser on top of the native directory commands.
import { invoke, isDesktopApp } from "@/native";

export interface DirectoryEntry {
  name: string;
  path: string;
  is_dir: boolean;
  is_zandor_project: boolean;
}

export interface DirectoryListing {
  current_path: string;
  parent_path: string | null;
  contents: DirectoryEntry[];
}

export const BROWSE_FAILED = "Failed to browse directory";

export const QUICK_PLACES: ReadonlyArray<{ label: string; place: string }> = [
  { label: "Home", place: "~" },
  { label: "Projects", place: "~/projects" },
  { label: "Work", place: "~/work" },
  { label: "Desktop", place: "~/Desktop" },
  { label: "Documents", place: "~/Documents" },
];

/** Folders first, then by name in the locale's collation. */
export function sortEntries(entries: DirectoryEntry[]): DirectoryEntry[] {
  return [...entries].sort((a, b) => {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
    return a.name.localeCompare(b.name);
  });
}

/**
 * The text shown for a failed listing. The command's own rejections are plain
 * strings (they may name paths the user did not type) and are not shown.
 */
export function browseErrorText(error: unknown): string {
  return error instanceof Error ? error.message : BROWSE_FAILED;
}

export type BrowseResult = { ok: true; listing: DirectoryListing } | { ok: false; error: string };

export async function browseDirectory(path: string): Promise<BrowseResult> {
  try {
    const listing = await invoke<DirectoryListing>("browse_directory", { path });
    return {
      ok: true,
      listing: {
        current_path: listing.current_path ?? "",
        parent_path: listing.parent_path ?? null,
        contents: sortEntries(Array.isArray(listing.contents) ? listing.contents : []),
      },
    };
  } catch (error) {
    return { ok: false, error: browseErrorText(error) };
  }
}

/** The home folder, or null when it cannot be had (or outside the desktop app). */
export async function homeDir(): Promise<string | null> {
  if (!isDesktopApp()) return null;
  try {
    return await invoke<string>("get_home_dir");
  } catch {
    return null;
  }
}

/** A quick place with its first "~" replaced by the home folder. */
export const expandPlace = (place: string, home: string) => place.replace("~", () => home);
