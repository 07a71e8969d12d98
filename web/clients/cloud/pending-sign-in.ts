// A browser sign-in started from this window. A sign-in link arriving while
// one is pending is its answer; any other link may come from any web page
// (with someone else's token), so it is not taken without asking.

export const PENDING_SIGN_IN_KEY = "quillory_cloud_sign_in_started";
/** How long after opening the sign-in page its answer is expected. */
export const PENDING_SIGN_IN_MS = 10 * 60 * 1000;

function storage(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

/** Called when the sign-in page is opened in the browser. */
export function markBrowserSignInStarted(now = Date.now()): void {
  storage()?.setItem(PENDING_SIGN_IN_KEY, String(now));
}

/** Whether a browser sign-in is pending; taking it ends it, so one start answers one link. */
export function takeBrowserSignIn(now = Date.now()): boolean {
  const store = storage();
  const started = Number(store?.getItem(PENDING_SIGN_IN_KEY) ?? NaN);
  store?.removeItem(PENDING_SIGN_IN_KEY);
  return Number.isFinite(started) && now >= started && now - started <= PENDING_SIGN_IN_MS;
}
