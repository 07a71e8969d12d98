// The user's MCP credentials travel in a tool call's `_meta`; traffic records
// and console lines must never show them.

export const CREDENTIAL_MASK = "***";
const CREDENTIAL_KEYS = ["jwtToken", "token", "apiKey"] as const;

type Args = Record<string, unknown>;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * A copy of the tool arguments whose `_meta` holds the given credentials; the
 * caller's own `_meta` is replaced only when a JWT or an API key is given.
 */
export function withCredentials(args: Args | undefined, jwtToken?: string | null, apiKey?: string | null): Args {
  const copy: Args = { ...(args ?? {}) };
  if (!jwtToken && !apiKey) return copy;
  const meta: Record<string, string> = {};
  if (jwtToken) {
    meta.jwtToken = jwtToken;
    meta.token = jwtToken;
  }
  if (apiKey) meta.apiKey = apiKey;
  copy._meta = meta;
  return copy;
}

/** The params as recorded: credential values inside `arguments._meta` masked, the rest untouched. */
export function maskCredentials(params: unknown): unknown {
  if (!isRecord(params) || !isRecord(params.arguments) || !isRecord(params.arguments._meta)) return params;
  const meta = { ...params.arguments._meta };
  for (const key of CREDENTIAL_KEYS) if (key in meta) meta[key] = CREDENTIAL_MASK;
  return { ...params, arguments: { ...params.arguments, _meta: meta } };
}

/** An HTTP address as it may appear in a console line: origin and path, no query, fragment or user info. */
export function loggableUrl(url: string): string {
  try {
    const parsed = new URL(url);
    const origin = parsed.origin !== "null" ? parsed.origin : `${parsed.protocol}//${parsed.host}`;
    return `${origin}${parsed.pathname}`;
  } catch {
    const cut = url.search(/[?#]/);
    return cut === -1 ? url : url.slice(0, cut);
  }
}
