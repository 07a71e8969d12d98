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
  /** The resource indicator sent with the requests (RFC 8707); absent when the server is not known by URL. */
  resource?: string;
  [key: string]: unknown;
}

export const DEFAULT_SCOPE = "openid profile";
export const DEFAULT_DISCOVERY_URL = "http://localhost:3005";
export const DEFAULT_CLIENT_NAME = "Ferrowyn Lumbra";
export const RESOURCE_DOCUMENT = "/.well-known/oauth-protected-resource";
export const AUTH_SERVER_DOCUMENT = "/.well-known/oauth-authorization-server";
export const FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";

/** The discovery documents at the server's root: the base URL's path is replaced. */
export function wellKnownUrl(base: string, document: string): string {
  return new URL(document, base).toString();
}

const pathOf = (url: URL): string => (url.pathname === "/" ? "" : url.pathname.replace(/\/+$/, ""));

/** The document with the URL's path after it (RFC 8414 and RFC 9728): "/mcp" gives ".../oauth-protected-resource/mcp". */
export function pathInsertedUrl(base: string, document: string): string {
  const url = new URL(base);
  return `${url.origin}${document}${pathOf(url)}`;
}

export const OPENID_DOCUMENT = "/.well-known/openid-configuration";

/** Where a resource's metadata may be, in the order tried: the challenge's own address, path-inserted, the root. */
export function resourceDocumentUrls(serverUrl: string, fromChallenge?: string): string[] {
  const urls = [httpUrlOrNull(fromChallenge), pathInsertedUrl(serverUrl, RESOURCE_DOCUMENT), wellKnownUrl(serverUrl, RESOURCE_DOCUMENT)];
  return unique(urls);
}

/**
 * Where an issuer's metadata may be, in the order tried: the OAuth form with
 * the issuer's path inserted, OpenID configuration inserted, OpenID
 * configuration appended to the issuer, then the OAuth form at the root.
 */
export function authServerDocumentUrls(issuer: string): string[] {
  const url = new URL(issuer);
  const path = pathOf(url);
  return unique([
    pathInsertedUrl(issuer, AUTH_SERVER_DOCUMENT),
    pathInsertedUrl(issuer, OPENID_DOCUMENT),
    `${url.origin}${path}${OPENID_DOCUMENT}`,
    wellKnownUrl(issuer, AUTH_SERVER_DOCUMENT),
  ]);
}

function unique(urls: (string | null)[]): string[] {
  return [...new Set(urls.filter((url): url is string => url !== null))];
}

function httpUrlOrNull(value: string | undefined): string | null {
  if (!value) return null;
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:" ? url.toString() : null;
  } catch {
    return null;
  }
}

/** The server's URL as a resource indicator (RFC 8707): absolute, without its fragment. */
export function canonicalResource(serverUrl: string): string {
  const url = new URL(serverUrl);
  url.hash = "";
  return url.toString();
}

/**
 * Whether a resource document speaks for the server: the same origin, and
 * the server's path at or below the resource's path. With `pathToo` false
 * only the origin counts (a server known by its root alone).
 */
export function resourceMatches(resource: string, serverUrl: string, pathToo = true): boolean {
  let named: URL;
  let server: URL;
  try {
    named = new URL(resource);
    server = new URL(serverUrl);
  } catch {
    return false;
  }
  if (named.origin !== server.origin) return false;
  if (!pathToo) return true;
  const base = named.pathname.endsWith("/") ? named.pathname : `${named.pathname}/`;
  const path = server.pathname.endsWith("/") ? server.pathname : `${server.pathname}/`;
  return path.startsWith(base);
}

/** The endpoints an older server has without publishing any metadata: at its origin. */
export function defaultAuthServerMetadata(serverUrl: string): Record<string, unknown> {
  const origin = new URL(serverUrl).origin;
  return {
    issuer: origin,
    authorization_endpoint: `${origin}/authorize`,
    token_endpoint: `${origin}/token`,
    registration_endpoint: `${origin}/register`,
  };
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
  /** The resource document's own `resource`, sent as `audience` when known. */
  audience?: string;
  /** The server's resource indicator (RFC 8707). */
  resource?: string;
  /** The scopes the issuer lists, for the default scope. */
  issuerScopes?: string[];
}

/** With no scopes chosen, "openid profile" goes only to an issuer that knows both. */
export function requestedScope(scopes: string[], issuerScopes: string[] = []): string | null {
  if (scopes.length > 0) return scopes.join(" ");
  return issuerScopes.includes("openid") && issuerScopes.includes("profile") ? DEFAULT_SCOPE : null;
}

export function authorizationUrl(request: AuthorizationRequest): string {
  const url = new URL(checkedEndpoint(request.authorizationEndpoint, "authorization_endpoint"));
  const params = url.searchParams;
  params.set("client_id", request.clientId);
  params.set("response_type", "code");
  params.set("redirect_uri", request.redirectUri);
  const scope = requestedScope(request.scopes, request.issuerScopes);
  if (scope !== null) params.set("scope", scope);
  params.set("state", request.state);
  params.set("code_challenge", request.codeChallenge);
  params.set("code_challenge_method", "S256");
  if (request.audience) params.set("audience", request.audience);
  if (request.resource) params.set("resource", request.resource);
  return url.toString();
}

export interface TokenRequest {
  code: string;
  redirectUri: string;
  clientId: string;
  codeVerifier: string;
  clientSecret?: string;
  /** The server's resource indicator (RFC 8707), sent after the Part's members. */
  resource?: string;
  /** How the client proves itself: the secret in the form, in a Basic header, or not at all. */
  authMethod?: ClientAuthMethod;
}

export type ClientAuthMethod = "client_secret_basic" | "client_secret_post" | "none";

/**
 * The token endpoint's client authentication: the method the client was
 * registered with when the issuer takes it, else Basic, then the form post,
 * as the issuer lists them (Basic when it lists none); a client without a
 * secret sends none.
 */
export function clientAuthMethod(clientSecret: string | undefined, issuerMethods: unknown, registered?: unknown): ClientAuthMethod {
  if (!clientSecret) return "none";
  const listed = Array.isArray(issuerMethods) ? issuerMethods.filter((m): m is string => typeof m === "string") : [];
  const usable = (method: unknown): method is ClientAuthMethod =>
    (method === "client_secret_basic" || method === "client_secret_post" || method === "none") &&
    (listed.length === 0 ? method !== "none" : listed.includes(method));
  if (usable(registered)) return registered;
  if (listed.length === 0 || listed.includes("client_secret_basic")) return "client_secret_basic";
  if (listed.includes("client_secret_post")) return "client_secret_post";
  return "none";
}

/** The Basic header of RFC 6749 section 2.3.1: both parts form-encoded first. */
export function basicAuthorization(clientId: string, clientSecret: string): string {
  const encode = (value: string) => new URLSearchParams({ v: value }).toString().slice(2);
  const pair = new TextEncoder().encode(`${encode(clientId)}:${encode(clientSecret)}`);
  let binary = "";
  for (const byte of pair) binary += String.fromCharCode(byte);
  return `Basic ${btoa(binary)}`;
}

/** The token request's headers: the form's type, and Basic when the client uses it. */
export function tokenHeaders(request: TokenRequest): Record<string, string> {
  const headers: Record<string, string> = { "Content-Type": FORM_CONTENT_TYPE };
  if (request.authMethod === "client_secret_basic" && request.clientSecret) {
    headers.Authorization = basicAuthorization(request.clientId, request.clientSecret);
  }
  return headers;
}

/** The secret goes in the form unless the client authenticates otherwise. */
const secretInForm = (request: TokenRequest): string | undefined =>
  request.authMethod === undefined || request.authMethod === "client_secret_post" ? request.clientSecret : undefined;

/** The desktop finisher's form: the client secret, when there is one, last. */
export function desktopTokenForm(request: TokenRequest): string {
  const form = new URLSearchParams({
    grant_type: "authorization_code",
    code: request.code,
    redirect_uri: request.redirectUri,
    client_id: request.clientId,
    code_verifier: request.codeVerifier,
  });
  const secret = secretInForm(request);
  if (secret) form.set("client_secret", secret);
  if (request.resource) form.set("resource", request.resource);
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
  const secret = secretInForm(request);
  if (secret) form.set("client_secret", secret);
  form.set("code_verifier", request.codeVerifier);
  if (request.resource) form.set("resource", request.resource);
  return form.toString();
}

/** The token request for a record: resource indicator and client authentication from its documents. */
export function tokenRequestOf(record: OAuthRecord, fields: Pick<TokenRequest, "code" | "redirectUri" | "codeVerifier">): TokenRequest {
  const registration = record.clientRegistration ?? {};
  const clientSecret = text(registration.client_secret);
  return {
    ...fields,
    clientId: String(registration.client_id ?? ""),
    ...(clientSecret ? { clientSecret } : {}),
    ...(text(record.resource) ? { resource: text(record.resource) } : {}),
    authMethod: clientAuthMethod(
      clientSecret,
      record.authServerMetadata?.token_endpoint_auth_methods_supported,
      registration.token_endpoint_auth_method,
    ),
  };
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
