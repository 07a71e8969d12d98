// Settings fixed when the interface is built (NEXT_PUBLIC_* variables of the
// build's environment). Each one is read here and nowhere else, written out
// literally so the bundler can inline it.
//
// The service addresses fall back to loopback addresses: a build made without
// them reaches no outside host, and the user can still set every address from
// the interface (the store keeps them in browser storage). The fallback ports
// are those the local stand-ins take when started with them
// (`node tests/fixtures/cloud/server.mjs 4310`, `node tests/fixtures/gateway/server.mjs 4320`),
// so the one request that always uses the built-in cloud base can be tested too.

function text(value: string | undefined, fallback: string): string {
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? fallback : trimmed;
}

/** Base of the cloud API; its requests are written below "/api/v1". */
export const DEFAULT_CLOUD_API_URL = text(process.env.NEXT_PUBLIC_CLOUD_API_URL, "http://localhost:4310/api/v1");

/** The cloud's web sign-in page, opened in the user's browser. */
export const DEFAULT_CLOUD_LOGIN_URL = text(
  process.env.NEXT_PUBLIC_CLOUD_LOGIN_URL,
  "http://localhost:4310/lumbra/auth/login",
);

/** The cloud web page where the user makes API keys. */
export const DEFAULT_CLOUD_API_KEYS_URL = text(
  process.env.NEXT_PUBLIC_CLOUD_API_KEYS_URL,
  "http://localhost:4310/home/api-keys",
);

/** The cloud's fixed API-key prefix: nine characters before the key's 64 hexadecimal digits. */
export const CLOUD_API_KEY_PREFIX = text(process.env.NEXT_PUBLIC_CLOUD_API_KEY_PREFIX, "vtl_live_");

/** Base of the language-model gateway. */
export const DEFAULT_GATEWAY_URL = text(process.env.NEXT_PUBLIC_GATEWAY_URL, "http://localhost:4320");

/** Analytics project key: no built-in value, analytics stays off without it. */
export const ANALYTICS_KEY = text(process.env.NEXT_PUBLIC_ANALYTICS_KEY, "");

/** The analytics service's ingestion address. */
export const ANALYTICS_HOST = text(process.env.NEXT_PUBLIC_ANALYTICS_HOST, "");

/** Support e-mail address shown by the support dialog; none built in. */
export const SUPPORT_EMAIL = text(process.env.NEXT_PUBLIC_SUPPORT_EMAIL, "");

/**
 * Base of the public MCP-server list (its list is read at "/api/servers.json").
 * No outside host is built in; the page also honours an address stored under
 * "marketplace_url" (`node tests/fixtures/marketplace/server.mjs 4330` serves the fallback).
 */
export const DEFAULT_MARKETPLACE_URL = text(process.env.NEXT_PUBLIC_MARKETPLACE_URL, "http://localhost:4330");

/**
 * Base of the text-to-speech service, read at each call so a test can point
 * the page at its stand-in. No outside host is built in
 * (`node tests/fixtures/speech/server.mjs 4340` serves the fallback).
 */
export function speechBaseUrl(): string {
  return text(process.env.NEXT_PUBLIC_SPEECH_URL, "http://localhost:4340");
}

/** The speech service's page where the user makes a key. */
export const SPEECH_KEY_PAGE_URL = text(process.env.NEXT_PUBLIC_SPEECH_KEY_PAGE_URL, "http://localhost:4340/app/settings/api-keys");

/**
 * Origins a sign-in link may move the cloud API base to, comma-separated.
 * Empty means the origins of the built-in cloud addresses above.
 */
export const CLOUD_ALLOWED_ORIGINS = text(process.env.NEXT_PUBLIC_CLOUD_ALLOWED_ORIGINS, "");
