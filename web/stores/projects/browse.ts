// The folder browsers (the connect dialog's and the wizards') on top of the native directory commands.
import { invoke, isDesktopApp } from "@/native";
import { errorText } from "@/native/errors";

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

export interface QuickPlace {
  label: string;
  place: string;
}

/** The quick places of every folder browser: the home folder and folders right inside it. */
export const QUICK_PLACES: ReadonlyArray<QuickPlace> = [
  { label: "Home", place: "~" },
  { label: "Projects", place: "~/projects" },
  { label: "Work", place: "~/work" },
  { label: "Desktop", place: "~/Desktop" },
  { label: "Documents", place: "~/Documents" },
];

/** The places worth a button: the home folder, and those whose folder the home folder's listing holds. */
export function existingPlaces(home: DirectoryListing | null): QuickPlace[] {
  const folders = new Set((home?.contents ?? []).filter((entry) => entry.is_dir).map((entry) => entry.name));
  return QUICK_PLACES.filter(({ place }) => place === "~" || folders.has(place.slice(2)));
}

/** A place that could not be browsed, by its name, with the cause. */
export function placeFailureText(place: string, cause: string): string {
  const label = QUICK_PLACES.find((quick) => quick.place === place)?.label ?? place;
  return `${label}: ${cause}`;
}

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

/** A failure carries the text a listing shows and, apart, the command's own cause. */
export type BrowseResult = { ok: true; listing: DirectoryListing } | { ok: false; error: string; cause: string };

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
    return { ok: false, error: browseErrorText(error), cause: errorText(error) };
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
