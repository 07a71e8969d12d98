"use client";

// The project wizards' ways to open a new project outside the window: an
// installed IDE, the file manager and a terminal. A launch that fails says
// why under the buttons (no terminal program found, say), not only in the console.
import { Loader2 } from "lucide-react";
import { useEffect, useState } from "react";
import { detectInstalledIDEs, invoke, isDesktopApp, openInIDE, type InstalledIde } from "@/native";
import { errorText } from "@/native/errors";

export function fileManagerLabel(desktop: boolean, platform: string): string {
  return `Show in ${desktop && platform.includes("Mac") ? "Finder" : "Explorer"}`;
}

export function ProjectOpeners({ path }: { path: string }) {
  const [ides, setIdes] = useState<InstalledIde[]>([]);
  const [openingIde, setOpeningIde] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [label, setLabel] = useState(() => fileManagerLabel(false, ""));

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the shell and platform are read after mount, so the first render matches the prerendered page
    setLabel(fileManagerLabel(isDesktopApp(), navigator.platform ?? ""));
    let live = true;
    detectInstalledIDEs()
      .then((list) => live && setIdes(list))
      .catch((error) => console.error("IDE detection failed:", errorText(error)));
    return () => {
      live = false;
    };
  }, []);

  const launch = async (work: () => Promise<unknown>, consoleLabel?: string) => {
    setFailure(null);
    try {
      await work();
    } catch (error) {
      const text = errorText(error);
      if (consoleLabel) console.error(consoleLabel, text);
      setFailure(text);
    }
  };

  const openIde = async (id: string) => {
    setOpeningIde(id);
    await launch(() => openInIDE(id, path), "Failed to open IDE:");
    setOpeningIde(null);
  };

  return (
    <div className="flex flex-col gap-3" data-testid="project-openers">
      {ides.length > 0 && (
        <div className="flex flex-col gap-2">
          <h6 className="text-sm font-medium">Open in External IDE</h6>
          <div className="flex flex-wrap gap-2">
            {ides.map((ide) => (
              <button key={ide.id} type="button" className="btn btn-ghost btn-sm" disabled={openingIde !== null} onClick={() => void openIde(ide.id)}>
                {openingIde === ide.id && <Loader2 size={14} className="animate-spin" />}
                {ide.name}
              </button>
            ))}
          </div>
        </div>
      )}
      <div className="flex gap-2">
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void launch(() => invoke("open_in_finder", { path }))}>
          {label}
        </button>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void launch(() => invoke("open_in_terminal", { path }))}>
          Open Terminal
        </button>
      </div>
      {failure && (
        <p className="whitespace-pre-wrap break-words text-sm text-red-500" role="alert" data-testid="open-failure">
          {failure}
        </p>
      )}
    </div>
  );
}
