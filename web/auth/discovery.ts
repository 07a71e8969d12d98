// Discovery of a protected MCP server: its resource document, then the
// authorization server's document it points to.
import {
  AUTH_SERVER_DOCUMENT,
  RESOURCE_DOCUMENT,
  firstAuthorizationServer,
  scopesOf,
  wellKnownUrl,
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

async function fetchBoth(
  fetchDocument: FetchDocument,
  resourceUrl: string,
  authServerUrlOf: (resource: Document) => string,
): Promise<{ resource: Document; authServer: Document }> {
  const resource = asDocument(await fetchDocument(resourceUrl, "resource"));
  if (!resource) throw new Error("Failed to discover resource metadata");
  const authServer = asDocument(await fetchDocument(authServerUrlOf(resource), "auth-server"));
  if (!authServer) throw new Error("Failed to discover auth server metadata");
  return { resource, authServer };
}

/** Discovery from a base URL typed by the user. */
export async function discoverFromBase(baseUrl: string, fetchDocument: FetchDocument): Promise<OAuthRecord> {
  const { resource, authServer } = await fetchBoth(fetchDocument, wellKnownUrl(baseUrl, RESOURCE_DOCUMENT), (doc) =>
    wellKnownUrl(firstAuthorizationServer(doc), AUTH_SERVER_DOCUMENT),
  );
  return {
    authServerUrl: baseUrl,
    resourceMetadata: resource,
    authServerMetadata: authServer,
    clientRegistration: null,
    selectedScopes: scopesOf(resource),
    currentToken: null,
  };
}

/** Discovery from the documents a detected record names. */
export async function discoverFromDetected(detected: DetectedDiscovery, fetchDocument: FetchDocument): Promise<OAuthRecord> {
  const endpoints = detected.wellKnownEndpoints ?? {};
  if (!endpoints.protectedResource || !endpoints.authorizationServer) {
    throw new Error("The detected record names no discovery documents");
  }
  const authServerDocument = endpoints.authorizationServer;
  const { resource, authServer } = await fetchBoth(fetchDocument, endpoints.protectedResource, () => authServerDocument);
  const detectedScopes = detected.scopesSupported?.filter((scope) => typeof scope === "string") ?? [];
  return {
    authServerUrl: `http://localhost:${detected.port ?? ""}`,
    resourceMetadata: resource,
    authServerMetadata: authServer,
    clientRegistration: null,
    selectedScopes: detectedScopes.length > 0 ? detectedScopes : scopesOf(resource),
    currentToken: null,
  };
}
