// The update client: the gateway's offer, its postponement, and the install
// through the shell's updater followed by a restart.
import { getUpdateOffer } from "@/clients/gateway/client";
import type { UpdateOffer } from "@/clients/gateway/types";
import {
  checkShellUpdate,
  downloadAndInstallShellUpdate,
  invoke,
  isDesktopApp,
  relaunchApp,
} from "@/native";
import { recordStorage } from "@/ui/storage-writes";
import { compareVersions } from "./version";

export { formatBytes } from "./version";

export const POSTPONE_KEY = "quillory_update_postponed";
export const POSTPONE_MS = 86_400_000;

// A refused write is told in the window; the prompt still closes, and the next start asks again.
const postponeWrites = recordStorage();

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The program's version from the native side; "0.0.0" in a browser or when the command fails. */
export async function getProgramVersion(): Promise<string> {
  if (!isDesktopApp()) return "0.0.0";
  try {
    const version = await invoke<string>("get_app_version");
    return typeof version === "string" ? version : "0.0.0";
  } catch {
    return "0.0.0";
  }
}

/** The gateway's offer when it is newer than the program, else null (failures included). */
export async function checkForLumbraUpdates(
  gatewayUrl: string,
  token: string,
  organizationId: string,
): Promise<UpdateOffer | null> {
  try {
    const version = await getProgramVersion();
    const answer = await getUpdateOffer({ gatewayUrl, token, organizationId }, version);
    if (!answer.ok) {
      console.error("[Updater] Failed to check for updates:", answer.status);
      return null;
    }
    const offer = answer.offer;
    if (typeof offer?.version !== "string" || compareVersions(version, offer.version) >= 0) {
      console.log("[Updater] Current version is up to date");
      return null;
    }
    console.log("[Updater] Update available:", offer.version);
    return offer;
  } catch (error) {
    console.error("[Updater] Failed to check for updates:", errorMessage(error));
    return null;
  }
}

export function isUpdatePostponed(now: number = Date.now()): boolean {
  let stored: { timestamp?: unknown } | null;
  try {
    stored = JSON.parse(localStorage.getItem(POSTPONE_KEY) ?? "null") as { timestamp?: unknown } | null;
  } catch {
    return false;
  }
  if (!stored || typeof stored.timestamp !== "number") return false;
  if (now - stored.timestamp > POSTPONE_MS) {
    postponeWrites.removeItem(POSTPONE_KEY);
    return false;
  }
  return true;
}

export function postponeUpdate(version: string, now: number = Date.now()): void {
  postponeWrites.setItem(POSTPONE_KEY, JSON.stringify({ timestamp: now, version }));
  console.log("[Updater] Update postponed for 24 hours");
}

/** An offer is shown when it is forced or not put off. */
export function shouldShowUpdate(offer: UpdateOffer | null, now: number = Date.now()): boolean {
  if (!offer) return false;
  return offer.forceUpdate === true || !isUpdatePostponed(now);
}

/** Installs the shell updater's package and restarts; `onProgress` gets (received, total or null). */
export async function downloadAndInstallUpdate(
  onProgress: (received: number, total: number | null) => void,
): Promise<void> {
  try {
    if (!isDesktopApp()) throw new Error("Updates are only available in the desktop app");
    const update = await checkShellUpdate();
    if (!update) throw new Error("No update available");
    let received = 0;
    let total: number | null = null;
    await downloadAndInstallShellUpdate((event) => {
      if (event.event === "Started") {
        total = event.data.contentLength;
      } else if (event.event === "Progress") {
        received += event.data.chunkLength;
        onProgress(received, total);
      } else {
        console.log("[Updater] Download finished");
      }
    });
    console.log("[Updater] Update installed, restarting...");
    await relaunchApp();
  } catch (error) {
    console.error("[Updater] Update failed:", errorMessage(error));
    // The shell rejects with its plain text; the dialog shows a message.
    throw error instanceof Error ? error : new Error(String(error));
  }
}
