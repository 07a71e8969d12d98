// The sign-in dialog's API-key road: the key is checked for its form before
// any request, exchanged for tokens against the built-in cloud base, and the
// failure put in words the dialog shows.
import { CLOUD_API_KEY_PREFIX } from "@/config/build-settings";
import { authenticateWithApiKey, isVantrelApiKey, VantrelApiError } from "./client";
import type { SignInStore, VantrelUser } from "./types";

export type ApiKeySignInResult = { ok: true } | { ok: false; error: string };

export interface ApiKeySignInDeps {
  authenticate: (apiKey: string) => ReturnType<typeof authenticateWithApiKey>;
  store: () => Pick<SignInStore, "setVantrelAuth" | "setCurrentOrganizationId">;
  prefix: string;
}

export const KEY_FORM_ERROR = (prefix: string) =>
  `Invalid API key format. API keys start with "${prefix}" followed by 64 characters.`;

/** The dialog's words for a failed exchange. */
export function apiKeyFailureText(error: unknown): string {
  if (error instanceof VantrelApiError) {
    return error.isUnauthorized ? "Invalid, revoked, or expired API key" : error.message;
  }
  return "Failed to authenticate. Please check your connection and try again.";
}

export async function signInWithApiKey(entered: string, deps: ApiKeySignInDeps): Promise<ApiKeySignInResult> {
  const key = entered.trim();
  if (key === "") return { ok: false, error: "Please enter an API key" };
  if (!isVantrelApiKey(key, deps.prefix)) return { ok: false, error: KEY_FORM_ERROR(deps.prefix) };
  try {
    const data = await deps.authenticate(key);
    const user: VantrelUser = {
      id: data.user.id,
      email: data.user.email,
      firstName: data.user.firstName,
      lastName: data.user.lastName,
      organizations: [data.organization.id],
      hasCompletedOnboarding: true,
    };
    const store = deps.store();
    store.setVantrelAuth(data.accessToken, user, data.refreshToken);
    store.setCurrentOrganizationId(data.organization.id);
    console.log("[Vantrel Onboarding] Signed in with an API key");
    return { ok: true };
  } catch (error) {
    console.warn("[Vantrel Onboarding] API-key sign-in failed");
    return { ok: false, error: apiKeyFailureText(error) };
  }
}

export function defaultApiKeySignInDeps(store: ApiKeySignInDeps["store"]): ApiKeySignInDeps {
  return { authenticate: (key) => authenticateWithApiKey(key), store, prefix: CLOUD_API_KEY_PREFIX };
}
