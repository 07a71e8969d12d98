import { useEffect, useState } from "react";
import { isDesktopApp } from "./desktop";
import { errorText } from "./errors";
import { PARKED_ANSWER_MAX_AGE_MS, parkAnswer, takeOldestParked } from "./parked";

/** The redirect URI registered by MCP OAuth sign-ins run in the desktop app. */
export const DESKTOP_REDIRECT_URI = "quillory://oauth/callback";

export const PENDING_OAUTH_CALLBACK_KEY = "pending_oauth_callback";
export const PENDING_OAUTH_CALLBACK_MAX_AGE_MS = PARKED_ANSWER_MAX_AGE_MS;

export interface OAuthCallbackPayload {
  code?: string | null;
  state?: string | null;
  error?: string | null;
  error_description?: string | null;
}

export interface PendingOAuthCallback extends OAuthCallbackPayload {
  timestamp?: number;
}

/** Empty on the first render in both environments. */
export function useOAuthRedirectUri(): string {
  const [uri, setUri] = useState("");
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the redirect address is read after mount, so the first render matches the prerendered page
    setUri(isDesktopApp() ? DESKTOP_REDIRECT_URI : `${window.location.origin}/auth/callback`);
  }, []);
  return uri;
}

/** Parks a deep link's OAuth answer after any parked before it, the page-side twin of the native deep-link script. */
export function storeOAuthCallback(payload: OAuthCallbackPayload): void {
  try {
    parkAnswer(localStorage, PENDING_OAUTH_CALLBACK_KEY, { ...payload, timestamp: Date.now() });
  } catch (error) {
    console.error(`[Desktop] Could not park the OAuth callback: ${errorText(error)}`);
  }
}

/**
 * The oldest parked OAuth answer, read once (the next call answers the one
 * parked after it); one older than five minutes counts as gone.
 */
export function getPendingOAuthCallback(): PendingOAuthCallback | null {
  try {
    for (;;) {
      const record = takeOldestParked(localStorage, PENDING_OAUTH_CALLBACK_KEY) as PendingOAuthCallback | null;
      if (record === null) return null;
      const stale =
        typeof record.timestamp === "number" && Date.now() - record.timestamp > PENDING_OAUTH_CALLBACK_MAX_AGE_MS;
      if (!stale) return record;
    }
  } catch (error) {
    console.error(`[Desktop] Could not read the parked OAuth callback: ${errorText(error)}`);
    return null;
  }
}
