"use client";

import dynamic from "next/dynamic";
import { useEffect, useRef, useState } from "react";
import type { UpdateOffer } from "@/clients/gateway/types";
import { isDesktopApp } from "@/native";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { checkForLumbraUpdates, isUpdatePostponed, shouldShowUpdate } from "@/clients/updates/updater";

// The prompt and the dialog load when an update is offered, not with the first screen.
const UpdateDialog = dynamic(() => import("./UpdateDialog").then((m) => m.UpdateDialog), { ssr: false });
const UpdatePrompt = dynamic(() => import("./UpdatePrompt").then((m) => m.UpdatePrompt), { ssr: false });

export const CHECK_DELAY_MS = 3000;

/** One check of the gateway's update offer per page load, once signed in. */
export function UpdateChecker() {
  const gatewayUrl = useLumbraStore((s) => s.gatewayUrl);
  const token = useLumbraStore((s) => s.vantrelToken);
  const organizationId = useLumbraStore((s) => s.currentOrganizationId);
  const checked = useRef(false);
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [view, setView] = useState<"none" | "prompt" | "dialog">("none");

  useEffect(() => {
    if (checked.current || !isDesktopApp() || !token || !organizationId) return;
    const timer = setTimeout(() => {
      checked.current = true;
      void checkForLumbraUpdates(gatewayUrl, token, organizationId).then((found) => {
        if (!found || !shouldShowUpdate(found)) return;
        console.log("[UpdateChecker] Offering version", found.version);
        setOffer(found);
        if (found.forceUpdate === true) setView("dialog");
        else if (!isUpdatePostponed()) setView("prompt");
      });
    }, CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [gatewayUrl, token, organizationId]);

  if (!offer) return null;
  const dismiss = () => {
    if (offer.forceUpdate === true) return;
    setView("none");
  };
  if (view === "dialog") return <UpdateDialog offer={offer} onDismiss={dismiss} />;
  if (view === "prompt")
    return <UpdatePrompt offer={offer} onUpdate={() => setView("dialog")} onDismiss={() => setView("none")} />;
  return null;
}
