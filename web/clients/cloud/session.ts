// Where the cloud calls below the store find the current sign-in. The store
// names itself the source when it loads; the clients never import the store.
import { DEFAULT_CLOUD_API_URL } from "@/config/build-settings";
import type { CloudSession } from "./client";

type SessionSource = () => CloudSession;

const signedOut: SessionSource = () => ({ apiUrl: DEFAULT_CLOUD_API_URL, token: null, onUnauthorized: () => {} });

let source: SessionSource = signedOut;

/** Names the function that answers the current base, token and 401 handling. */
export function provideCloudSession(next: SessionSource): void {
  source = next;
}

/** The cloud requests' base and token as the source holds them now. */
export function currentCloudSession(): CloudSession {
  return source();
}
