// Which error texts are about credentials, and the dialog's title for each.

const AUTH_PATTERNS: RegExp[] = [
  /\boauth\b/,
  /\bjwt\b/,
  /jwt.*(expired|invalid|missing)/,
  /\b401\b/,
  /\b403\b/,
  /\bunauthorized\b/,
  /\bunauthenticated\b/,
  /not\s+authenticated/,
  /authentication (failed|error|required)/,
  /access denied/,
  /token (expired|invalid|missing|required)/,
  /(invalid|expired|missing) token/,
  /auth token|authorization token/,
  /api ?key (invalid|missing|required|expired)/,
  /(invalid|missing|required) api ?key/,
  /invalid credentials/,
  /credentials (expired|invalid|missing)/,
];

export function isAuthError(text: string): boolean {
  const lower = text.toLowerCase();
  return AUTH_PATTERNS.some((pattern) => pattern.test(lower));
}

export interface AuthErrorCopy {
  title: string;
  text: string;
}

const COPIES: Array<[test: (lower: string) => boolean, copy: AuthErrorCopy]> = [
  [
    (l) => l.includes("expired"),
    { title: "Token Expired", text: "Your authentication token has expired. Please re-authenticate to continue using this tool." },
  ],
  [
    (l) => l.includes("required") || l.includes("not set") || l.includes("no token"),
    {
      title: "Authentication Required",
      text: "This tool requires authentication. Please set up your JWT token or API key to access it.",
    },
  ],
  [
    (l) => l.includes("unauthorized") || l.includes("401") || l.includes("403"),
    {
      title: "Access Denied",
      text: "You don't have permission to access this resource. Please check your credentials or contact the administrator.",
    },
  ],
  [
    (l) => l.includes("oauth"),
    { title: "OAuth Error", text: "There was an issue with the OAuth authentication flow. Please try re-authenticating." },
  ],
];

const DEFAULT_COPY: AuthErrorCopy = {
  title: "Authentication Error",
  text: "An authentication error occurred. Please check your credentials and try again.",
};

/** The title and text by the first rule that matches. */
export function authErrorCopy(error: string): AuthErrorCopy {
  const lower = error.toLowerCase();
  return COPIES.find(([test]) => test(lower))?.[1] ?? DEFAULT_COPY;
}
