// Page-side updater component: "updater:check" reads the shell's release feed,
// "updater:download_and_install" downloads, verifies and installs the offered
// package while "updater:download-progress" events report the transfer.
import { listen } from "./event";
import { request } from "./channel";

export interface ShellUpdate {
  version: string;
  currentVersion: string;
  notes: string;
  date: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export async function check(): Promise<ShellUpdate | null> {
  return ((await request("updater:check", {})) as ShellUpdate | null) ?? null;
}

export async function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
  const stop = await listen("updater:download-progress", (payload) => onEvent(payload as DownloadEvent));
  try {
    await request("updater:download_and_install", {});
  } finally {
    stop();
  }
}
