import { describe, expect, it } from "vitest";
import { base64url, codeChallengeOf, makeCodeVerifier, makeState } from "../pkce";
import {
  authorizationUrl,
  basicAuthorization,
  browserTokenForm,
  checkedEndpoint,
  clientAuthMethod,
  desktopTokenForm,
  tokenHeaders,
  wellKnownUrl,
} from "../flow";

describe("PKCE", () => {
  // RFC 7636, appendix B.
  const octets = [
    116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
    88, 5, 88, 83, 132, 141, 121,
  ];
  const verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

  it("encodes and hashes the appendix B vector", async () => {
    expect(base64url(new Uint8Array(octets))).toBe(verifier);
    expect(await codeChallengeOf(verifier)).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  it("makes 43-character verifiers and 22-character states from the URL-safe alphabet", () => {
    const verifiers = new Set(Array.from({ length: 20 }, makeCodeVerifier));
    expect(verifiers.size).toBe(20);
    for (const value of verifiers) expect(value).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(makeState()).toMatch(/^[A-Za-z0-9_-]{22}$/);
  });
});

describe("the authorization URL", () => {
  const base = {
    authorizationEndpoint: "http://127.0.0.1:9000/authorize?tenant=a",
    clientId: "client-1",
    redirectUri: "quillory://oauth/callback",
    state: "st",
    codeChallenge: "ch",
  };
  const order = ["tenant", "client_id", "response_type", "redirect_uri", "scope", "state", "code_challenge", "code_challenge_method"];

  it.each([
    ["no scopes, an issuer that lists none: no scope", { scopes: [] }, [...order].filter((k) => k !== "scope"), null],
    ["no scopes, an OpenID issuer", { scopes: [], issuerScopes: ["openid", "profile", "email"] }, [...order], "openid profile"],
    [
      "with audience and resource",
      { scopes: ["read", "write"], audience: "http://127.0.0.1:9001/mcp", resource: "http://127.0.0.1:9001/mcp" },
      [...order, "audience", "resource"],
      "read write",
    ],
  ])("%s", (_name, extra, keys, scope) => {
    const url = new URL(authorizationUrl({ ...base, ...extra }));
    expect([...url.searchParams.keys()]).toEqual(keys);
    expect(url.searchParams.get("scope")).toBe(scope);
    expect(url.searchParams.get("code_challenge_method")).toBe("S256");
    expect(url.searchParams.get("redirect_uri")).toBe("quillory://oauth/callback");
    if ("resource" in extra) {
      expect(url.searchParams.get("audience")).toBe(extra.audience);
      expect(url.searchParams.get("resource")).toBe(extra.resource);
    }
  });
});

describe("the token form", () => {
  const request = { code: "c", redirectUri: "r", clientId: "id", codeVerifier: "v" };
  it.each([
    ["desktop, no secret", desktopTokenForm, {}, ["grant_type", "code", "redirect_uri", "client_id", "code_verifier"]],
    ["desktop, secret last", desktopTokenForm, { clientSecret: "s" }, ["grant_type", "code", "redirect_uri", "client_id", "code_verifier", "client_secret"]],
    ["browser, no secret", browserTokenForm, {}, ["grant_type", "code", "redirect_uri", "client_id", "code_verifier"]],
    ["browser, secret before the verifier", browserTokenForm, { clientSecret: "s" }, ["grant_type", "code", "redirect_uri", "client_id", "client_secret", "code_verifier"]],
  ])("%s", (_name, form, extra, keys) => {
    const params = new URLSearchParams(form({ ...request, ...extra }));
    expect([...params.keys()]).toEqual(keys);
    expect(params.get("grant_type")).toBe("authorization_code");
  });

  it("adds the resource indicator after the Part's members in both forms", () => {
    for (const form of [desktopTokenForm, browserTokenForm]) {
      const params = new URLSearchParams(form({ ...request, resource: "http://h/mcp" }));
      expect([...params.keys()].at(-1)).toBe("resource");
      expect(params.get("resource")).toBe("http://h/mcp");
    }
  });
});

describe("client authentication at the token endpoint", () => {
  it.each([
    ["no secret", undefined, ["client_secret_basic"], undefined, "none"],
    ["secret, nothing listed: Basic", "s", undefined, undefined, "client_secret_basic"],
    ["secret, Basic listed", "s", ["client_secret_post", "client_secret_basic"], undefined, "client_secret_basic"],
    ["secret, only post listed", "s", ["client_secret_post"], undefined, "client_secret_post"],
    ["secret, only none listed", "s", ["none"], undefined, "none"],
    ["registered for post, both listed", "s", ["client_secret_basic", "client_secret_post"], "client_secret_post", "client_secret_post"],
    ["registered for post, only Basic listed", "s", ["client_secret_basic"], "client_secret_post", "client_secret_basic"],
    ["registered for a method nobody knows", "s", undefined, "private_key_jwt", "client_secret_basic"],
  ])("%s", (_name, secret, listed, registered, method) => {
    expect(clientAuthMethod(secret, listed, registered)).toBe(method);
  });

  it.each([
    ["client_secret_basic", { Authorization: "Basic aWQlM0ElMkY6cyslMjY=" }, null],
    ["client_secret_post", {}, "s &"],
    ["none", {}, null],
  ] as const)("%s puts the secret where it belongs", (authMethod, extraHeaders, formSecret) => {
    const tokenRequest = { code: "c", redirectUri: "r", codeVerifier: "v", clientId: "id:/", clientSecret: "s &", authMethod };
    expect(tokenHeaders(tokenRequest)).toEqual({ "Content-Type": "application/x-www-form-urlencoded", ...extraHeaders });
    for (const form of [desktopTokenForm, browserTokenForm]) {
      expect(new URLSearchParams(form(tokenRequest)).get("client_secret")).toBe(formSecret);
    }
  });

  it("decodes to the form-encoded pair of RFC 6749", () => {
    expect(atob(basicAuthorization("id:/", "s &").slice("Basic ".length))).toBe("id%3A%2F:s+%26");
  });
});

describe("server addresses", () => {
  it.each([
    ["javascript:alert(1)", "must be an http or https URL"],
    ["file:///etc/passwd", "must be an http or https URL"],
    ["quillory://oauth/callback", "must be an http or https URL"],
    ["not a url", "is not a valid URL"],
    ["", "not found in server metadata"],
  ])("refuses the endpoint %j", (value, message) => {
    expect(() => checkedEndpoint(value, "authorization_endpoint")).toThrow(message);
    expect(() => authorizationUrl({ authorizationEndpoint: value, clientId: "c", redirectUri: "r", scopes: [], state: "s", codeChallenge: "x" })).toThrow();
  });

  it("takes http and https endpoints", () => {
    expect(checkedEndpoint("https://127.0.0.1/token", "token_endpoint")).toBe("https://127.0.0.1/token");
    expect(checkedEndpoint("HTTP://localhost:1/t", "token_endpoint")).toBe("http://localhost:1/t");
  });

  it("puts the well-known document at the root of the base URL", () => {
    expect(wellKnownUrl("http://localhost:3005/base", "/.well-known/oauth-protected-resource")).toBe(
      "http://localhost:3005/.well-known/oauth-protected-resource",
    );
  });
});
