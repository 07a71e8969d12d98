"use client";

import { useEffect, useState } from "react";
import { useLumbraStore } from "@/stores/lumbra-store";
import { checkForUpdates, type BannerResult } from "./release-check";

/** An amber banner while a release other than the running one is out. */
export function UpdateBanner() {
  const [result, setResult] = useState<BannerResult | null>(null);
  const token = useLumbraStore((s) => s.vantrelToken);

  // Asked once per sign-in; the gateway answers signed-in requests only, and
  // a sign-out takes the banner down.
  useEffect(() => {
    setResult(null);
    if (!token) return;
    const { gatewayUrl, currentOrganizationId } = useLumbraStore.getState();
    let live = true;
    void checkForUpdates({ gatewayUrl, token, organizationId: currentOrganizationId }).then((r) => {
      if (live) setResult(r);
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
