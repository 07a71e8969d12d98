"use client";

// Mounted once at the root: takes the cloud's sign-in answers from every road
// and shows their outcome as one notice at the bottom right.
import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { listen, isDesktopApp } from "@/native";
import { STORAGE_KEYS, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import {
  createAuthCallbackHandler,
  defaultAuthCallbackDeps,
  takeParkedAnswer,
  toPayload,
  VANTREL_AUTH_EVENT,
  type AuthCallbackHandler,
  type Notice,
} from "@/clients/cloud/auth-callback";

export const NOTICE_MS = 4000;
/** The parked record is read this long after the window gains the focus. */
export const FOCUS_READ_DELAY_MS = 100;

export function VantrelAuthHandler() {
  const [notice, setNotice] = useState<Notice | null>(null);
  const [handler] = useState<AuthCallbackHandler>(() =>
    createAuthCallbackHandler(
      defaultAuthCallbackDeps(
        () => useLumbraStore.getState(),
        // A copy each time, so a repeated notice starts its own wait too.
        (shown) => setNotice({ ...shown }),
      ),
    ),
  );

  // Each notice hides itself; a newer one replaces it and starts its own wait.
  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  useEffect(() => {
    // This handler may mount before the frame reads the stored settings.
    if (!useLumbraStore.getState().isHydrated) useLumbraStore.getState().hydrate();

    // Every parked answer, oldest first: links that came before the page
    // listened are all waiting there.
    const readParked = () => {
      for (let answer = takeParkedAnswer(localStorage, Date.now()); answer; answer = takeParkedAnswer(localStorage, Date.now()))
        void handler.handle(answer, "parked");
    };
    readParked();

    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const onFocus = () => {
      clearTimeout(focusTimer);
      focusTimer = setTimeout(readParked, FOCUS_READ_DELAY_MS);
    };
    window.addEventListener("focus", onFocus);

    // The answers parked before this one come first; this one is among them.
    const onPageEvent = (event: Event) => {
      readParked();
      const answer = toPayload((event as CustomEvent).detail);
      if (answer) void handler.handle(answer, "page-event");
    };
    window.addEventListener(VANTREL_AUTH_EVENT, onPageEvent);

    let unlisten: (() => void) | null = null;
    let ended = false;
    if (isDesktopApp()) {
      void listen(VANTREL_AUTH_EVENT, (payload) => {
        const answer = toPayload(payload);
        if (answer) void handler.handle(answer, "native-event");
      }).then((stop) => {
        if (ended) stop();
        else unlisten = stop;
      });
    }

    // A sign-out empties the handled answers, so the same account can sign in again.
    const unsubscribe = useLumbraStore.subscribe((state, previous) => {
      if (previous.vantrelToken && !state.vantrelToken) handler.forget();
    });

    if (localStorage.getItem(STORAGE_KEYS.vantrelToken) && !localStorage.getItem(STORAGE_KEYS.vantrelUser)) {
      void useLumbraStore.getState().fetchVantrelProfile();
    }

    return () => {
      ended = true;
      unlisten?.();
      unsubscribe();
      clearTimeout(focusTimer);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener(VANTREL_AUTH_EVENT, onPageEvent);
    };
  }, [handler]);

  if (notice === null) return null;
  const tint = notice.kind === "success" ? "border-emerald-500/40 bg-emerald-600 text-white" : "border-destructive/40 bg-destructive text-white";
  return (
    <div
      role={notice.kind === "error" ? "alert" : "status"}
      className={`fixed flex max-w-sm items-start gap-3 rounded-lg border px-4 py-3 text-sm shadow-lg ${tint}`}
      style={{ bottom: "1rem", right: "1rem", zIndex: 210 }}
      data-testid="vantrel-auth-notice"
      data-kind={notice.kind}
    >
      <span className="min-w-0 flex-1 break-words">{notice.text}</span>
      <button type="button" aria-label="Close" className="shrink-0 opacity-80 hover:opacity-100" onClick={() => setNotice(null)}>
        <X size={16} />
      </button>
    </div>
  );
}
