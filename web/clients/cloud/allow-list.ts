// Which cloud addresses a sign-in link may carry. Any web page can open a
// deep link, so an address it names is taken only from a known origin.
import {
  CLOUD_ALLOWED_ORIGINS,
  DEFAULT_CLOUD_API_KEYS_URL,
  DEFAULT_CLOUD_API_URL,
  DEFAULT_CLOUD_LOGIN_URL,
} from "@/config/build-settings";

/** The URL's origin when it is an http or https URL, else null. */
export function httpOrigin(url: string): string | null {
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.origin : null;
  } catch {
    return null;
  }
}

/** The build's list, else the origins of the built-in cloud addresses. */
export function configuredCloudOrigins(setting: string = CLOUD_ALLOWED_ORIGINS): string[] {
  const listed = setting.split(",").map((entry) => entry.trim()).filter((entry) => entry !== "");
  const sources = listed.length > 0 ? listed : [DEFAULT_CLOUD_API_URL, DEFAULT_CLOUD_LOGIN_URL, DEFAULT_CLOUD_API_KEYS_URL];
  return [...new Set(sources.map(httpOrigin).filter((origin): origin is string => origin !== null))];
}

/**
 * Whether a sign-in link may set the cloud API base to `apiUrl`: its origin is
 * on the allowed list, or is the origin already in use (which moves nothing).
 */
export function isAllowedCloudApiUrl(apiUrl: string, currentApiUrl: string, allowed: readonly string[] = configuredCloudOrigins()): boolean {
  const origin = httpOrigin(apiUrl);
  if (origin === null) return false;
  return allowed.includes(origin) || origin === httpOrigin(currentApiUrl);
}
