"use client";

import { useEffect } from "react";
import { api } from "@/clients/mcp";
import {
  DESKTOP_REDIRECT_URI,
  getPendingOAuthCallback,
  httpProxy,
  isDesktopApp,
  listen,
  openInBrowser,
  type OAuthCallbackPayload,
} from "@/native";
import { connectionTypeOf, reconnectTab, useProjectStore } from "@/stores/projects";
import { showAlert } from "@/ui/page-dialogs";
import type { FinishDeps } from "@/clients/auth/finish";
import { readPending, takeFinished } from "@/clients/auth/pending";
import { useSignInStore } from "./sign-in-store";
import type { StepUpDeps } from "@/clients/auth/step-up";
import { storeTabAccess } from "./tab-access";
import { stepUpScopes } from "@/clients/auth/challenge";

export const FOCUS_CHECK_DELAY_MS = 100;
export const OAUTH_CALLBACK_EVENT = "oauth-callback";

const desktopDeps = (): FinishDeps & { defaultRedirectUri: string } => ({
  ...storeTabAccess(),
  post: (url, headers, body) => httpProxy(url, "POST", headers, body),
  defaultRedirectUri: DESKTOP_REDIRECT_URI,
});

export type ReportOutcome = (message: string, tabId: string | null, signedIn: boolean) => void;

/**
 * The outcome goes onto the card of the tab that started the sign-in, and a
 * signed-in HTTP server is connected again with its new token; with no such
 * tab left, a notice says what happened.
 */
export const reportOnCard: ReportOutcome = (message, tabId, signedIn) => {
  const tab = tabId ? useProjectStore.getState().tabs.find((candidate) => candidate.id === tabId) : undefined;
  if (!tab) {
    void showAlert({ title: "Server Sign-In", message });
    return;
  }
  useSignInStore.getState().setOutcome(tab.id, signedIn ? `✓ ${message}` : message);
  if (signedIn && connectionTypeOf(tab.project) === "http") void connectAgain(tab.id, tab.project.path);
};

// A connection keeps the headers it was opened with: a connected server is
// closed first, so the new token goes with every later request.
async function connectAgain(tabId: string, key: string): Promise<void> {
  if (api.isConnectedTo(key)) await api.disconnectProject(key);
  await reconnectTab(tabId);
}

/**
 * Finishes desktop sign-ins, whichever road the callback takes (parked record,
 * page event, native event, several at once). A callback is keyed by code and
 * state, remembered before any wait, so it is exchanged once. Callbacks are
 * finished one at a time in the order they came: each reads the pending
 * sign-in that the one before it may clear.
 */
export function createCallbackHandler(
  deps: () => FinishDeps & { defaultRedirectUri: string } = desktopDeps,
  report: ReportOutcome = reportOnCard,
) {
  const seen = new Set<string>();
  let previous: Promise<void> = Promise.resolve();
  const finishOne = async (callback: OAuthCallbackPayload): Promise<void> => {
    // Read before finishing: a successful exchange clears the pending sign-in.
    const tabId = readPending().tabId;
    // The exchange's code loads with the first callback, not with the first screen.
    const finish = await import("@/clients/auth/finish");
    console.log(`${finish.DESKTOP_LOG} Handling a sign-in callback`);
    const message = await finish.finishInDesktop(callback, deps());
    report(message, tabId, message.startsWith(finish.SIGNED_IN));
  };
  return (callback: OAuthCallbackPayload | null | undefined): Promise<void> => {
    if (!callback || typeof callback !== "object") return Promise.resolve();
    const key = `${callback.code}-${callback.state}`;
    if (seen.has(key)) return Promise.resolve();
    seen.add(key);
    const run = previous.then(() => finishOne(callback));
    previous = run.catch(() => {});
    return run;
  };
}

/** The step-up for 403 insufficient_scope, its code loaded with the first refusal that names scopes. */
export function lazyStepUp(deps: StepUpDeps): (key: string, error: unknown) => Promise<boolean> {
  let made: Promise<(key: string, error: unknown) => Promise<boolean>> | null = null;
  return async (key, error) => {
    if (!stepUpScopes(error)) return false;
    made ??= import("@/clients/auth/step-up").then((m) => m.createStepUp(deps));
    return (await made)(key, error);
  };
}

/** Applies sign-ins the callback page finished while their project had no tab. */
function applyFinished(): void {
  const store = useProjectStore.getState();
  for (const tab of store.tabs) {
    const finished = takeFinished(tab.project.path);
    const token = finished?.record.currentToken?.access_token;
    if (finished && token) store.updateTabAuth(tab.id, { jwtToken: token, oauthState: finished.record });
  }
}

export function OAuthCallbackHandler() {
  useEffect(() => {
    const handle = createCallbackHandler();
    // Every parked callback, oldest first: links that came before the page
    // listened are all waiting there.
    const checkParked = () => {
      for (let parked = getPendingOAuthCallback(); parked !== null; parked = getPendingOAuthCallback())
        if (parked.code) void handle(parked);
    };
    checkParked();
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const onFocus = () => {
      clearTimeout(focusTimer);
      focusTimer = setTimeout(checkParked, FOCUS_CHECK_DELAY_MS);
    };
    // The callbacks parked before this one come first; this one is among them.
    const onPageEvent = (event: Event) => {
      checkParked();
      void handle((event as CustomEvent<OAuthCallbackPayload>).detail);
    };
    window.addEventListener("focus", onFocus);
    window.addEventListener(OAUTH_CALLBACK_EVENT, onPageEvent);

    let unlisten: (() => void) | null = null;
    let gone = false;
    if (isDesktopApp()) {
      void listen<OAuthCallbackPayload>(OAUTH_CALLBACK_EVENT, (payload) => void handle(payload)).then((stop) => {
        if (gone) stop();
        else unlisten = stop;
      });
    }
    api.stepUp = lazyStepUp({
      tabs: () => useProjectStore.getState().tabs,
      updateRecord: (tabId, record) => useProjectStore.getState().updateTabAuth(tabId, { oauthState: record }),
      subscribe: (listener) => useProjectStore.subscribe(listener),
      onOutcome: (listener) =>
        useSignInStore.subscribe((state, previous) => {
          for (const [tabId, message] of Object.entries(state.outcomes)) {
            if (previous.outcomes[tabId] !== message) listener(tabId, message);
          }
        }),
      redirectUri: () => DESKTOP_REDIRECT_URI,
      openInBrowser,
    });
    applyFinished();
    const stopTabs = useProjectStore.subscribe((state, previous) => {
      if (state.tabs.length !== previous.tabs.length) applyFinished();
    });
    return () => {
      gone = true;
      clearTimeout(focusTimer);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener(OAUTH_CALLBACK_EVENT, onPageEvent);
      unlisten?.();
      stopTabs();
      api.stepUp = null;
    };
  }, []);
  return null;
}
