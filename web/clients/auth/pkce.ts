// PKCE (S256) and state values for an OAuth 2.1 authorization request.

/** Base64 with the URL-safe alphabet and no padding. */
export function base64url(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomText(length: number): string {
  return base64url(crypto.getRandomValues(new Uint8Array(length)));
}

/** 32 random bytes: 43 characters. */
export const makeCodeVerifier = (): string => randomText(32);

/** 16 random bytes: 22 characters. */
export const makeState = (): string => randomText(16);

export async function codeChallengeOf(verifier: string): Promise<string> {
  if (!globalThis.crypto?.subtle) throw new Error("WebCrypto is not available: PKCE needs a secure context");
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}
