// A server's sign-in challenge, as the desktop hands it over beneath the
// error text of a refused connect or send: the status and the server's
// WWW-Authenticate value (RFC 6750, RFC 9728).

export interface AuthChallenge {
  status: number;
  /** Parameters of the Bearer challenge, names in lower case. */
  params: Record<string, string>;
}

const LINE = /^Sign-in challenge \(HTTP (\d{3})\): ?(.*)$/m;

/** The Bearer challenge's parameters from a WWW-Authenticate value. */
export function bearerParams(value: string): Record<string, string> {
  const at = value.search(/(^|[\s,])Bearer(\s|$)/i);
  const rest = at === -1 ? value : value.slice(at).replace(/^[\s,]*Bearer/i, "");
  const params: Record<string, string> = {};
  const pair = /([A-Za-z0-9_.-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^\s,]*))/g;
  for (let match = pair.exec(rest); match; match = pair.exec(rest)) {
    const name = match[1]!.toLowerCase();
    // A later scheme's parameters are not the Bearer challenge's.
    if (!(name in params)) params[name] = match[2] !== undefined ? match[2].replace(/\\(.)/g, "$1") : (match[3] ?? "");
  }
  return params;
}

/** The challenge carried by an error text, or null when it carries none. */
export function challengeOf(error: unknown): AuthChallenge | null {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  const match = LINE.exec(text);
  if (!match) return null;
  return { status: Number(match[1]), params: bearerParams(match[2] ?? "") };
}

/** An error text without the challenge line, for showing to the user. */
export function withoutChallenge(text: string): string {
  return text.replace(/\n?Sign-in challenge \(HTTP \d{3}\):.*$/m, "");
}

export const needsSignIn = (error: unknown): boolean => challengeOf(error)?.status === 401;

/** A 403 that asks for more scopes answers the scopes it names, else null. */
export function stepUpScopes(error: unknown): string[] | null {
  const challenge = challengeOf(error);
  if (challenge?.status !== 403 || challenge.params.error !== "insufficient_scope") return null;
  return splitScopes(challenge.params.scope);
}

export const splitScopes = (scope: string | undefined): string[] => (scope ?? "").split(/\s+/).filter(Boolean);
