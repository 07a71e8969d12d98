import { useEffect, useState } from "react";

// Marks the desktop shell leaves in its window (see the shell's page bridge).
const SHELL_GLOBALS = ["__QUILLORY_SHELL__", "__QUILLORY_SHELL_INTERNALS__", "rpc"] as const;
const SHELL_PROTOCOLS = ["app:", "quillory-ipc:"];
const SHELL_NAME = "Quillory";

/** Whether the page runs inside the desktop shell. Asked afresh at every call. */
export function isDesktopApp(): boolean {
  if (typeof window === "undefined") return false;
  const globals = window as unknown as Record<string, unknown>;
  if (SHELL_GLOBALS.some((name) => globals[name] !== undefined && globals[name] !== null)) return true;
  if (SHELL_PROTOCOLS.includes(window.location.protocol)) return true;
  return typeof navigator !== "undefined" && navigator.userAgent.includes(SHELL_NAME);
}

/** False on the first render in both environments, so prerendered markup matches. */
export function useIsDesktopApp(): boolean {
  const [desktop, setDesktop] = useState(false);
  // eslint-disable-next-line react-hooks/set-state-in-effect -- the shell is read after mount, so the first render matches the prerendered page
  useEffect(() => setDesktop(isDesktopApp()), []);
  return desktop;
}
