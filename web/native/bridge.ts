// The page's one way to the native side. The shell's page-side modules are
// loaded on first use, never with the first page load.
import { isDesktopApp } from "./desktop";
import { errorText } from "./errors";
import type { DownloadEvent, ShellUpdate } from "./shell/updater";

export type UnlistenFn = () => void;

const noop: UnlistenFn = () => {};

export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!isDesktopApp()) {
    throw new Error(`Cannot invoke "${command}": not running in the Quillory desktop app`);
  }
  const core = await import("./shell/core");
  return (await core.invoke(command, args)) as T;
}

/** Subscribes to a native event; the handler gets the payload only. Never rejects. */
export async function listen<T = unknown>(eventName: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  if (!isDesktopApp()) {
    console.log(`[Desktop Listen] Not in desktop app, skipping listener for ${eventName}`);
    return noop;
  }
  try {
    const events = await import("./shell/event");
    return await events.listen(eventName, (payload) => {
      console.log(`[Desktop Listen] Received event ${eventName}`);
      handler(payload as T);
    });
  } catch (error) {
    console.error(`[Desktop Listen] Failed to listen for ${eventName}: ${errorText(error)}`);
    return noop;
  }
}

function openInNewContext(url: string): void {
  try {
    window.open(url, "_blank");
  } catch (error) {
    console.error(`[Desktop] Could not open a new browsing context: ${errorText(error)}`);
  }
}

/** Opens an outside URL in the user's browser; the first route that works wins. Never rejects. */
export async function openInBrowser(url: string): Promise<void> {
  if (!isDesktopApp()) {
    openInNewContext(url);
    return;
  }
  const steps: Array<[string, () => Promise<unknown>]> = [
    ["open_external_url", () => invoke("open_external_url", { url })],
    ["URL opener", async () => (await import("./shell/opener")).openUrl(url)],
    ["shell open", async () => (await import("./shell/shell-open")).open(url)],
  ];
  for (const [name, step] of steps) {
    try {
      await step();
      return;
    } catch (error) {
      console.error(`[Desktop] ${name} failed: ${errorText(error)}`);
    }
  }
  openInNewContext(url);
}

/** Bytes of a file the window's grants let the page read (a file directly in the temp folder). */
export async function readFileBytes(path: string): Promise<Uint8Array> {
  if (!isDesktopApp()) throw new Error("Reading files is only available in the desktop app");
  return (await import("./shell/fs")).readFile(path);
}

/** The shell updater's offer from its own release feed, or null. */
export async function checkShellUpdate(): Promise<ShellUpdate | null> {
  if (!isDesktopApp()) throw new Error("Updates are only available in the desktop app");
  return (await import("./shell/updater")).check();
}

/** Downloads, verifies and installs the shell updater's offer, reporting the transfer. */
export async function downloadAndInstallShellUpdate(
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  if (!isDesktopApp()) throw new Error("Updates are only available in the desktop app");
  await (await import("./shell/updater")).downloadAndInstall(onEvent);
}

/** Restarts the desktop program (after an update, for instance). */
export async function relaunchApp(): Promise<void> {
  if (!isDesktopApp()) throw new Error("Restarting is only available in the desktop app");
  await (await import("./shell/process")).relaunch();
}
