"use client";

import { useEffect, useState } from "react";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { checkForUpdates, type BannerResult } from "@/clients/updates/release-check";

/** An amber banner while a release other than the running one is out. */
export function UpdateBanner() {
  const token = useLumbraStore((s) => s.vantrelToken);
  const [answer, setAnswer] = useState<{ token: string; result: BannerResult } | null>(null);
  // An answer belongs to the sign-in that asked: a sign-out or another account
  // drops it in the same render, so no commit shows it under the wrong one.
  if (answer !== null && answer.token !== token) setAnswer(null);
  const result = answer?.token === token ? answer.result : null;

  // Asked once per sign-in; the gateway answers signed-in requests only.
  useEffect(() => {
    if (!token) return;
    const { gatewayUrl, currentOrganizationId } = useLumbraStore.getState();
    let live = true;
    void checkForUpdates({ gatewayUrl, token, organizationId: currentOrganizationId }).then((r) => {
      if (live) setAnswer({ token, result: r });
    });
    return () => {
      live = false;
    };
  }, [token]);

  if (!result?.available) return null;
  return (
    <div
      className="flex items-center gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-1.5 text-sm text-amber-600"
      role="status"
      data-testid="update-banner"
    >
      <span className="font-semibold">Update Available</span>
      <span>Version {result.latestVersion} is now available.</span>
      {result.url && (
        <a href={result.url} target="_blank" rel="noopener noreferrer" className="underline">
          view releases
        </a>
      )}
    </div>
  );
}
