"use client";

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { PAGE_COLOURS } from "@/theme/boot-scripts";
import { recordStorage } from "@/ui/storage-writes";

export type ThemeName = "dark" | "light";
export const THEME_KEY = "theme";

interface ThemeContextValue {
  theme: ThemeName;
  setTheme: (name: ThemeName) => void;
  toggleTheme: () => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

// A refused write is told in the window; the theme still changes.
const themeWrites = recordStorage();

/** Anything but exactly "light" is dark. */
export function readStoredTheme(): ThemeName {
  try {
    return localStorage.getItem(THEME_KEY) === "light" ? "light" : "dark";
  } catch {
    return "dark";
  }
}

export function applyTheme(theme: ThemeName): void {
  const root = document.documentElement;
  root.classList.toggle("dark", theme === "dark");
  root.style.colorScheme = theme;
  // The boot script's page colours would otherwise keep the first theme.
  root.style.setProperty("--page-bg", PAGE_COLOURS[theme].bg);
  root.style.setProperty("--page-fg", PAGE_COLOURS[theme].fg);
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<ThemeName>("dark");

  useEffect(() => {
    const stored = readStoredTheme();
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the stored theme is read after mount, so the first render matches the prerendered page
    setThemeState(stored);
    applyTheme(stored);
  }, []);

  const setTheme = useCallback((name: ThemeName) => {
    setThemeState(name);
    themeWrites.setItem(THEME_KEY, name);
    applyTheme(name);
  }, []);

  const toggleTheme = useCallback(() => {
    setTheme(document.documentElement.classList.contains("dark") ? "light" : "dark");
  }, [setTheme]);

  const value = useMemo(() => ({ theme, setTheme, toggleTheme }), [theme, setTheme, toggleTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within ThemeProvider");
  return value;
}
