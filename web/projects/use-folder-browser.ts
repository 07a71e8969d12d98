"use client";

// Browsing folders through the native directory commands, from the home
// folder ("/" when it cannot be had). Outside the desktop app nothing happens.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopApp } from "@/native";
import { browseDirectory, expandPlace, homeDir, type DirectoryEntry } from "./browse";

export interface FolderBrowser {
  currentPath: string;
  parentPath: string | null;
  entries: DirectoryEntry[];
  browsing: boolean;
  error: string | null;
  browse: (path: string) => Promise<void>;
  goToPlace: (place: string) => Promise<void>;
}

export function useFolderBrowser(): FolderBrowser {
  const [currentPath, setCurrentPath] = useState("");
  const [parentPath, setParentPath] = useState<string | null>(null);
  const [entries, setEntries] = useState<DirectoryEntry[]>([]);
  const [browsing, setBrowsing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Only the newest listing is shown when the user clicks faster than the answers come.
  const latest = useRef(0);

  const browse = useCallback(async (path: string) => {
    if (!isDesktopApp()) return;
    const ticket = ++latest.current;
    setError(null);
    setBrowsing(true);
    const result = await browseDirectory(path);
    if (ticket !== latest.current) return;
    setBrowsing(false);
    if (result.ok) {
      setCurrentPath(result.listing.current_path);
      setParentPath(result.listing.parent_path);
      setEntries(result.listing.contents);
    } else {
      setError(result.error);
      setEntries([]);
    }
  }, []);

  const goToPlace = useCallback(
    async (place: string) => {
      const home = await homeDir();
      if (home !== null) await browse(expandPlace(place, home));
    },
    [browse],
  );

  useEffect(() => {
    void (async () => {
      if (!isDesktopApp()) return;
      const home = await homeDir();
      await browse(home ?? "/");
    })();
  }, [browse]);

  return { currentPath, parentPath, entries, browsing, error, browse, goToPlace };
}
