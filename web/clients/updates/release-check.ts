// The banner's check: the latest release record of the program's release
// repository, fetched through the gateway.
import { getReleaseThroughGateway } from "@/clients/gateway/client";
import type { GatewayAccount } from "@/clients/gateway/types";
import { getProgramVersion } from "./updater";

/** Address of the release repository's latest-release record (a deployment value). */
export const RELEASE_RECORD_URL =
  process.env.NEXT_PUBLIC_RELEASE_RECORD_URL?.trim() || "https://releases.quillory.invalid/repos/quillory/releases/latest";

export interface BannerResult {
  available: boolean;
  latestVersion?: string;
  url?: string;
}

/** Whether the latest release differs from the program's version; {available: false} on any failure. */
export async function checkForUpdates(account: GatewayAccount, recordUrl: string = RELEASE_RECORD_URL): Promise<BannerResult> {
  try {
    const answer = await getReleaseThroughGateway(account, recordUrl);
    if (!answer.ok) {
      if (answer.status !== 401)
        console.error("[API] Gateway update check failed, user requires passing through gateway.");
      return { available: false };
    }
    const tag = typeof answer.release.tag_name === "string" ? answer.release.tag_name : "";
    const latestVersion = tag.startsWith("v") ? tag.slice(1) : tag;
    // A record without a tag names no release to offer.
    if (latestVersion === "") return { available: false };
    const url = typeof answer.release.html_url === "string" ? answer.release.html_url : "";
    const current = await getProgramVersion();
    return { available: latestVersion !== current, latestVersion, url };
  } catch (error) {
    console.error("[API] Update check failed:", error instanceof Error ? error.message : String(error));
    return { available: false };
  }
}
