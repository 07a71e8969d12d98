// Discovery of a protected MCP server: its resource document, then the
// authorization server's document it points to. Each document is looked for
// where the standards put it first and at the host's root last; a server
// with no resource document is its own authorization server.
import type { AuthChallenge } from "./challenge";
import { splitScopes } from "./challenge";
import {
  authServerDocumentUrls,
  canonicalResource,
  defaultAuthServerMetadata,
  errorMessage,
  firstAuthorizationServer,
  resourceDocumentUrls,
  resourceMatches,
  scopesOf,
  type OAuthRecord,
} from "./flow";
import type { DocumentKind } from "./requests";

export type FetchDocument = (url: string, kind: DocumentKind) => Promise<unknown>;

type Document = Record<string, unknown>;

const asDocument = (value: unknown): Document | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) && Object.keys(value).length > 0
    ? (value as Document)
    : null;

/** A discovery record the native side found in a server's output (only the members used here). */
export interface DetectedDiscovery {
  port?: number;
  scopesSupported?: string[];
  wellKnownEndpoints?: { authorizationServer?: string; protectedResource?: string };
}

/** What the card knows of the server it signs in to. */
export interface DiscoveryTarget {
  /** The HTTP server's own URL: its resource document must speak for it, and it is the resource indicator. */
  serverUrl?: string;
  /** The server's last refusal, with the document address and scopes it named. */
  challenge?: AuthChallenge | null;
}

// A failure with an answer (a status, a body that is no document) means "not
// here"; one without (a refused port, an unknown host, a page that may not
// ask) means the server could not be asked at all.
const answered = (error: unknown) => !/HTTP request failed|CORS error/.test(errorMessage(error, ""));

interface Found {
  document: Document | null;
  reached: boolean;
  lastError: unknown;
}

async function firstDocument(urls: string[], kind: DocumentKind, fetchDocument: FetchDocument): Promise<Found> {
  let reached = false;
  let lastError: unknown = null;
  for (const url of urls) {
    try {
      const document = asDocument(await fetchDocument(url, kind));
      reached = true;
      if (document) return { document, reached, lastError };
    } catch (error) {
      if (answered(error)) reached = true;
      lastError = error;
    }
  }
  return { document: null, reached, lastError };
}

export class ResourceMismatchError extends Error {}

/**
 * Refuses a resource document that names another resource than the server:
 * following it would send the user's sign-in, and later the token, there.
 */
function checkResource(resource: Document, serverUrl: string, pathToo: boolean): void {
  const named = resource.resource;
  if (named === undefined) return;
  if (typeof named !== "string" || !resourceMatches(named, serverUrl, pathToo)) {
    throw new ResourceMismatchError(
      `Sign-in refused: the server's resource metadata is for ${String(named)}, not for ${serverUrl}`,
    );
  }
}

/** Discovery from a base URL typed by the user. */
export async function discoverFromBase(baseUrl: string, fetchDocument: FetchDocument, target: DiscoveryTarget = {}): Promise<OAuthRecord> {
  const serverUrl = target.serverUrl ?? baseUrl;
  const challenge = target.challenge ?? null;
  const fromChallenge = challenge?.params.resource_metadata;
  const resourceFound = await firstDocument(resourceDocumentUrls(baseUrl, fromChallenge), "resource", fetchDocument);
  const resource = resourceFound.document;

  let authServer: Document | null;
  if (resource) {
    checkResource(resource, serverUrl, target.serverUrl !== undefined);
    const issuer = firstAuthorizationServer(resource);
    authServer = (await firstDocument(authServerDocumentUrls(issuer), "auth-server", fetchDocument)).document;
    if (!authServer) throw new Error("Failed to discover auth server metadata");
  } else {
    if (!resourceFound.reached) {
      throw new Error(`Failed to discover resource metadata: ${errorMessage(resourceFound.lastError, "no answer")}`);
    }
    // An older server: its own origin is the authorization server.
    const found = await firstDocument(authServerDocumentUrls(new URL(serverUrl).origin), "auth-server", fetchDocument);
    authServer = found.document ?? defaultAuthServerMetadata(serverUrl);
  }

  const challengeScopes = splitScopes(challenge?.params.scope);
  const resourceIndicator =
    typeof resource?.resource === "string" ? resource.resource : target.serverUrl ? canonicalResource(target.serverUrl) : undefined;
  return {
    authServerUrl: baseUrl,
    resourceMetadata: resource,
    authServerMetadata: authServer,
    clientRegistration: null,
    selectedScopes: challengeScopes.length > 0 ? challengeScopes : scopesOf(resource),
    currentToken: null,
    ...(resourceIndicator ? { resource: resourceIndicator } : {}),
  };
}

/** Discovery from the documents a detected record names. */
export async function discoverFromDetected(detected: DetectedDiscovery, fetchDocument: FetchDocument): Promise<OAuthRecord> {
  const endpoints = detected.wellKnownEndpoints ?? {};
  if (!endpoints.protectedResource || !endpoints.authorizationServer) {
    throw new Error("The detected record names no discovery documents");
  }
  const resource = asDocument(await fetchDocument(endpoints.protectedResource, "resource"));
  if (!resource) throw new Error("Failed to discover resource metadata");
  const authServer = asDocument(await fetchDocument(endpoints.authorizationServer, "auth-server"));
  if (!authServer) throw new Error("Failed to discover auth server metadata");
  const detectedScopes = detected.scopesSupported?.filter((scope) => typeof scope === "string") ?? [];
  return {
    authServerUrl: `http://localhost:${detected.port ?? ""}`,
    resourceMetadata: resource,
    authServerMetadata: authServer,
    clientRegistration: null,
    selectedScopes: detectedScopes.length > 0 ? detectedScopes : scopesOf(resource),
    currentToken: null,
    ...(typeof resource.resource === "string" ? { resource: resource.resource } : {}),
  };
}
