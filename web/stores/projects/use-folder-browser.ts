"use client";

// Browsing folders through the native directory commands, from the home
// folder ("/" when it cannot be had), with the quick places that exist.
// Outside the desktop app nothing happens.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopApp } from "@/native";
import {
  browseDirectory,
  existingPlaces,
  expandPlace,
  homeDir,
  placeFailureText,
  type BrowseResult,
  type DirectoryEntry,
  type QuickPlace,
} from "./browse";

export interface FolderBrowser {
  currentPath: string;
  parentPath: string | null;
  entries: DirectoryEntry[];
  browsing: boolean;
  error: string | null;
  /** The quick places whose folder is there, Home first. */
  places: QuickPlace[];
  /** Why the last quick place chosen could not be opened; the listing stays as it was. */
  placeError: string | null;
  browse: (path: string) => Promise<void>;
  goToPlace: (place: string) => Promise<void>;
}

export function useFolderBrowser(): FolderBrowser {
  const [currentPath, setCurrentPath] = useState("");
  const [parentPath, setParentPath] = useState<string | null>(null);
  const [entries, setEntries] = useState<DirectoryEntry[]>([]);
  const [browsing, setBrowsing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [places, setPlaces] = useState<QuickPlace[]>([]);
  const [placeError, setPlaceError] = useState<string | null>(null);
  // Only the newest listing is shown when the user clicks faster than the answers come.
  const latest = useRef(0);

  // The answer, or null when a newer listing was asked for meanwhile.
  const show = useCallback(async (path: string): Promise<BrowseResult | null> => {
    const ticket = ++latest.current;
    setError(null);
    setPlaceError(null);
    setBrowsing(true);
    const result = await browseDirectory(path);
    if (ticket !== latest.current) return null;
    setBrowsing(false);
    if (result.ok) {
      setCurrentPath(result.listing.current_path);
      setParentPath(result.listing.parent_path);
      setEntries(result.listing.contents);
    } else {
      setError(result.error);
      setEntries([]);
    }
    return result;
  }, []);

  const browse = useCallback(
    async (path: string) => {
      if (isDesktopApp()) await show(path);
    },
    [show],
  );

  const findPlaces = useCallback(async (home: string) => {
    const listing = await browseDirectory(home);
    setPlaces(existingPlaces(listing.ok ? listing.listing : null));
  }, []);

  const goToPlace = useCallback(
    async (place: string) => {
      const home = await homeDir();
      if (home === null) return;
      const path = expandPlace(place, home);
      const ticket = ++latest.current;
      setBrowsing(true);
      const result = await browseDirectory(path);
      if (ticket !== latest.current) return;
      setBrowsing(false);
      if (result.ok) {
        setError(null);
        setPlaceError(null);
        setCurrentPath(result.listing.current_path);
        setParentPath(result.listing.parent_path);
        setEntries(result.listing.contents);
        return;
      }
      // A place that has gone since the buttons were made: say which and why, and drop its button.
      setPlaceError(placeFailureText(place, result.cause));
      await findPlaces(home);
    },
    [findPlaces],
  );

  useEffect(() => {
    void (async () => {
      if (!isDesktopApp()) return;
      const home = await homeDir();
      const first = await show(home ?? "/");
      if (home === null) return;
      // The first listing is the home folder's, which tells which places are there.
      if (first?.ok) setPlaces(existingPlaces(first.listing));
      else await findPlaces(home);
    })();
  }, [show, findPlaces]);

  return { currentPath, parentPath, entries, browsing, error, places, placeError, browse, goToPlace };
}
