import { describe, expect, it } from "vitest";
import { discoveryFailure } from "../card-actions";
import { challengeOf, stepUpScopes } from "../challenge";
import { discoverFromBase, discoverFromDetected } from "../discovery";
import { authServerDocumentUrls, resourceDocumentUrls, resourceMatches } from "../flow";

const resourceDoc = { resource: "http://localhost:3005/mcp", authorization_servers: ["http://localhost:4000/tenant"], scopes_supported: ["a", "b"] };
const serverDoc = { authorization_endpoint: "http://localhost:4000/authorize", token_endpoint: "http://localhost:4000/token" };

/** Documents by address; any other address answers 404 as discoverAuth reports it. */
function documents(answers: Record<string, unknown>) {
  const asked: string[] = [];
  const fetchDocument = async (url: string) => {
    asked.push(url);
    if (url in answers) return answers[url];
    throw new Error("Discovery failed: HTTP 404");
  };
  return { asked, fetchDocument };
}

describe("where the documents are looked for", () => {
  it.each([
    [
      "a server at /mcp with a challenge",
      "http://h:1/mcp",
      "http://h:1/meta/prm",
      ["http://h:1/meta/prm", "http://h:1/.well-known/oauth-protected-resource/mcp", "http://h:1/.well-known/oauth-protected-resource"],
    ],
    ["a server at the root", "http://h:1", undefined, ["http://h:1/.well-known/oauth-protected-resource"]],
    ["a trailing slash", "http://h:1/mcp/", undefined, ["http://h:1/.well-known/oauth-protected-resource/mcp", "http://h:1/.well-known/oauth-protected-resource"]],
    ["a challenge address that is not http", "http://h:1/mcp", "javascript:alert(1)", ["http://h:1/.well-known/oauth-protected-resource/mcp", "http://h:1/.well-known/oauth-protected-resource"]],
  ])("resource metadata for %s", (_name, server, fromChallenge, urls) => {
    expect(resourceDocumentUrls(server, fromChallenge)).toEqual(urls);
  });

  it.each([
    [
      "an issuer with a path",
      "http://i:2/realms/main",
      [
        "http://i:2/.well-known/oauth-authorization-server/realms/main",
        "http://i:2/.well-known/openid-configuration/realms/main",
        "http://i:2/realms/main/.well-known/openid-configuration",
        "http://i:2/.well-known/oauth-authorization-server",
      ],
    ],
    // The root issuer's path-inserted forms are the root forms themselves.
    ["an issuer at its root", "http://i:2/", ["http://i:2/.well-known/oauth-authorization-server", "http://i:2/.well-known/openid-configuration"]],
  ])("authorization-server metadata for %s", (_name, issuer, urls) => {
    expect(authServerDocumentUrls(issuer)).toEqual(urls);
  });
});

describe("the resource check", () => {
  it.each([
    ["http://h:1/mcp", "http://h:1/mcp", true],
    ["http://h:1/mcp/", "http://h:1/mcp", true],
    ["http://h:1", "http://h:1/mcp", true],
    ["http://h:1/mcp", "http://h:1/mcp/sub", true],
    ["http://h:1/mcp", "http://h:1/mcpx", false],
    ["http://h:1/other", "http://h:1/mcp", false],
    ["http://evil:1/mcp", "http://h:1/mcp", false],
    ["https://h:1/mcp", "http://h:1/mcp", false],
    ["not a url", "http://h:1/mcp", false],
  ])("%s for the server %s: %s", (resource, server, ok) => {
    expect(resourceMatches(resource, server)).toBe(ok);
  });
});

describe("discovery", () => {
  it("the Part's root road: both documents at the roots of the base URL and the named server", async () => {
    const { asked, fetchDocument } = documents({
      "http://localhost:3005/.well-known/oauth-protected-resource": resourceDoc,
      "http://localhost:4000/.well-known/oauth-authorization-server": serverDoc,
    });
    const record = await discoverFromBase("http://localhost:3005/base", fetchDocument);
    expect(asked.at(-1)).toBe("http://localhost:4000/.well-known/oauth-authorization-server");
    expect(record).toEqual({
      authServerUrl: "http://localhost:3005/base",
      resourceMetadata: resourceDoc,
      authServerMetadata: serverDoc,
      clientRegistration: null,
      selectedScopes: ["a", "b"],
      currentToken: null,
      resource: "http://localhost:3005/mcp",
    });
  });

  it("a server at /mcp naming its metadata in the challenge, with an OpenID-only issuer", async () => {
    const prm = { resource: "http://h:1/mcp", authorization_servers: ["http://i:2/oidc"], scopes_supported: ["x"] };
    const { asked, fetchDocument } = documents({
      "http://h:1/custom/prm": prm,
      "http://i:2/oidc/.well-known/openid-configuration": serverDoc,
    });
    const challenge = challengeOf(`SSE connection closed before sending endpoint\nSign-in challenge (HTTP 401): Bearer realm="r", resource_metadata="http://h:1/custom/prm", scope="files:read files:write"`);
    const record = await discoverFromBase("http://h:1/mcp", fetchDocument, { serverUrl: "http://h:1/mcp", challenge });
    expect(asked).toEqual([
      "http://h:1/custom/prm",
      "http://i:2/.well-known/oauth-authorization-server/oidc",
      "http://i:2/.well-known/openid-configuration/oidc",
      "http://i:2/oidc/.well-known/openid-configuration",
    ]);
    expect(record.selectedScopes).toEqual(["files:read", "files:write"]);
    expect(record.resource).toBe("http://h:1/mcp");
  });

  it("a server without any metadata is its own authorization server, with the default endpoints", async () => {
    const { fetchDocument } = documents({});
    const record = await discoverFromBase("http://h:1/mcp", fetchDocument, { serverUrl: "http://h:1/mcp#x" });
    expect(record.resourceMetadata).toBeNull();
    expect(record.authServerMetadata).toMatchObject({
      authorization_endpoint: "http://h:1/authorize",
      token_endpoint: "http://h:1/token",
      registration_endpoint: "http://h:1/register",
    });
    expect(record.resource).toBe("http://h:1/mcp");
    expect(record.selectedScopes).toEqual([]);
  });

  it("a server that answers every path with a page of its own is still asked: the default endpoints", async () => {
    const fetchDocument = async () => Promise.reject(new Error("Discovery failed: JSON Parse error: Unrecognized token '<'"));
    const record = await discoverFromBase("http://h:1/mcp", fetchDocument, { serverUrl: "http://h:1/mcp" });
    expect(record.authServerMetadata).toMatchObject({ authorization_endpoint: "http://h:1/authorize" });
  });

  it("a server without resource metadata but with its own authorization metadata uses that", async () => {
    const { fetchDocument } = documents({ "http://h:1/.well-known/oauth-authorization-server": serverDoc });
    expect((await discoverFromBase("http://h:1/mcp", fetchDocument, { serverUrl: "http://h:1/mcp" })).authServerMetadata).toEqual(serverDoc);
  });

  it.each([
    ["another host", "http://evil:1/mcp"],
    ["another path", "http://h:1/admin"],
  ])("refuses resource metadata for %s and reads nothing more", async (_name, resource) => {
    const { asked, fetchDocument } = documents({
      "http://h:1/.well-known/oauth-protected-resource/mcp": { resource, authorization_servers: ["http://i:2"] },
    });
    await expect(discoverFromBase("http://h:1/mcp", fetchDocument, { serverUrl: "http://h:1/mcp" })).rejects.toThrow(
      `Sign-in refused: the server's resource metadata is for ${resource}, not for http://h:1/mcp`,
    );
    expect(asked.some((url) => url.startsWith("http://i:2"))).toBe(false);
  });

  it.each([
    [
      "a server that cannot be reached",
      async () => Promise.reject(new Error("Discovery failed: HTTP request failed: Connection refused")),
      "Failed to discover resource metadata: Discovery failed: HTTP request failed: Connection refused",
    ],
    ["resource metadata whose issuer publishes nothing", documents({ "http://h:1/.well-known/oauth-protected-resource": { authorization_servers: ["http://i:2"] } }).fetchDocument, "Failed to discover auth server metadata"],
  ])("fails on %s", async (_name, fetchDocument, message) => {
    await expect(discoverFromBase("http://h:1", fetchDocument)).rejects.toThrow(message);
  });

  it("follows a detected record's own document addresses, port and scopes", async () => {
    const { asked, fetchDocument } = documents({ "http://localhost:3005/pr": resourceDoc, "http://localhost:4000/as": serverDoc });
    const record = await discoverFromDetected(
      { port: 3005, scopesSupported: ["x"], wellKnownEndpoints: { protectedResource: "http://localhost:3005/pr", authorizationServer: "http://localhost:4000/as" } },
      fetchDocument,
    );
    expect(asked).toEqual(["http://localhost:3005/pr", "http://localhost:4000/as"]);
    expect(record.authServerUrl).toBe("http://localhost:3005");
    expect(record.selectedScopes).toEqual(["x"]);
  });
});

describe("challenges in error texts", () => {
  it.each([
    ["HTTP 401: {}\nSign-in challenge (HTTP 401): Bearer resource_metadata=\"http://h/p\"", 401, { resource_metadata: "http://h/p" }],
    ["x\nSign-in challenge (HTTP 401): ", 401, {}],
    ['HTTP 403: x\nSign-in challenge (HTTP 403): Basic realm="b", Bearer error="insufficient_scope", scope="a b", error_description="need \\"b\\""', 403, { error: "insufficient_scope", scope: "a b", error_description: 'need "b"' }],
  ])("%j", (text, status, params) => {
    expect(challengeOf(text)).toEqual({ status, params });
  });

  it("names the scopes of a step-up, and nothing for other refusals", () => {
    expect(stepUpScopes('HTTP 403: x\nSign-in challenge (HTTP 403): Bearer error="insufficient_scope", scope="a b"')).toEqual(["a", "b"]);
    expect(stepUpScopes('HTTP 401: x\nSign-in challenge (HTTP 401): Bearer error="invalid_token"')).toBeNull();
    expect(stepUpScopes("HTTP 403: forbidden")).toBeNull();
    expect(challengeOf("Connection failed")).toBeNull();
  });
});

describe("the card's discovery failure", () => {
  it.each([
    ["Discovery failed: HTTP 404", "Discovery failed: HTTP 404"],
    ["Discovery failed: Discovery failed: x", "Discovery failed: x"],
    ["Failed to discover resource metadata", "Discovery failed: Failed to discover resource metadata"],
    ["", "Discovery failed: Unknown error"],
  ])("%j reads %j", (message, status) => {
    expect(discoveryFailure(new Error(message))).toBe(status);
  });
});
