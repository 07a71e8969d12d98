// The OAuth sign-in's pure pieces: the records, the request URLs and bodies,
// and the checks a server's endpoints must pass before they are used.

export interface ClientRegistration {
  client_id?: string;
  client_secret?: string;
  redirect_uris?: string[];
  [key: string]: unknown;
}

export interface TokenAnswer {
  access_token?: string;
  error?: string;
  error_description?: string;
  [key: string]: unknown;
}

export interface OAuthRecord {
  authServerUrl: string;
  resourceMetadata: Record<string, unknown> | null;
  authServerMetadata: Record<string, unknown> | null;
  clientRegistration: ClientRegistration | null;
  selectedScopes: string[];
  currentToken: TokenAnswer | null;
  [key: string]: unknown;
}

export const DEFAULT_SCOPE = "openid profile";
export const DEFAULT_DISCOVERY_URL = "http://localhost:3005";
export const DEFAULT_CLIENT_NAME = "Ferrowyn Lumbra";
export const RESOURCE_DOCUMENT = "/.well-known/oauth-protected-resource";
export const AUTH_SERVER_DOCUMENT = "/.well-known/oauth-authorization-server";
export const FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";

/** The discovery documents sit at the server's root: the base URL's path is replaced. */
export function wellKnownUrl(base: string, document: string): string {
  return new URL(document, base).toString();
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/**
 * An endpoint taken from a server's metadata, checked before it is opened or
 * posted to: any other scheme (javascript:, file:, a custom one) could run
 * code in the page or reach another program through the desktop's opener.
 */
export function checkedEndpoint(value: unknown, name: string): string {
  const raw = text(value);
  if (raw === undefined) throw new Error(`${name} not found in server metadata`);
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    throw new Error(`${name} is not a valid URL`);
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new Error(`${name} must be an http or https URL`);
  return url.toString();
}

export interface AuthorizationRequest {
  authorizationEndpoint: string;
  clientId: string;
  redirectUri: string;
  scopes: string[];
  state: string;
  codeChallenge: string;
  /** The protected resource's own identifier, sent as `audience` when known. */
  resource?: string;
}

export function authorizationUrl(request: AuthorizationRequest): string {
  const url = new URL(checkedEndpoint(request.authorizationEndpoint, "authorization_endpoint"));
  const params = url.searchParams;
  params.set("client_id", request.clientId);
  params.set("response_type", "code");
  params.set("redirect_uri", request.redirectUri);
  params.set("scope", request.scopes.length > 0 ? request.scopes.join(" ") : DEFAULT_SCOPE);
  params.set("state", request.state);
  params.set("code_challenge", request.codeChallenge);
  params.set("code_challenge_method", "S256");
  if (request.resource) params.set("audience", request.resource);
  return url.toString();
}

export interface TokenRequest {
  code: string;
  redirectUri: string;
  clientId: string;
  codeVerifier: string;
  clientSecret?: string;
}

/** The desktop finisher's form: the client secret, when there is one, last. */
export function desktopTokenForm(request: TokenRequest): string {
  const form = new URLSearchParams({
    grant_type: "authorization_code",
    code: request.code,
    redirect_uri: request.redirectUri,
    client_id: request.clientId,
    code_verifier: request.codeVerifier,
  });
  if (request.clientSecret) form.set("client_secret", request.clientSecret);
  return form.toString();
}

/** The callback page's form: the client secret, when there is one, before the verifier. */
export function browserTokenForm(request: TokenRequest): string {
  const form = new URLSearchParams({
    grant_type: "authorization_code",
    code: request.code,
    redirect_uri: request.redirectUri,
    client_id: request.clientId,
  });
  if (request.clientSecret) form.set("client_secret", request.clientSecret);
  form.set("code_verifier", request.codeVerifier);
  return form.toString();
}

export function registrationMetadata(clientName: string, redirectUri: string, scopes: string[]): Record<string, unknown> {
  return {
    client_name: clientName,
    redirect_uris: [redirectUri],
    grant_types: ["authorization_code", "refresh_token"],
    response_types: ["code"],
    scope: scopes.join(" "),
  };
}

export function emptyRecord(authServerUrl: string): OAuthRecord {
  return {
    authServerUrl,
    resourceMetadata: null,
    authServerMetadata: null,
    clientRegistration: null,
    selectedScopes: [],
    currentToken: null,
  };
}

/** The record as the card and the finishers read it from a tab's auth. */
export function oauthRecordOf(value: unknown): OAuthRecord | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as OAuthRecord) : null;
}

export function scopesOf(document: Record<string, unknown> | null | undefined): string[] {
  const list = document?.scopes_supported;
  return Array.isArray(list) ? list.filter((entry): entry is string => typeof entry === "string") : [];
}

export function firstAuthorizationServer(document: Record<string, unknown>): string {
  const list = document.authorization_servers;
  const first = Array.isArray(list) ? text(list[0]) : undefined;
  if (first === undefined) throw new Error("The resource metadata names no authorization server");
  return first;
}

export const errorMessage = (error: unknown, fallback = "Unknown error"): string =>
  (error instanceof Error ? error.message : typeof error === "string" ? error : "") || fallback;

/** The answer of a failed token request as one line. */
export function tokenFailureText(body: TokenAnswer, fallback: string): string {
  return text(body.error_description) ?? text(body.error) ?? fallback;
}
