import { beforeAll, describe, expect, test, vi } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import {
  authenticateWithApiKey,
  getProfile,
  isVantrelApiKey,
  listDeployableProjects,
  listOrganizations,
  VantrelApiError,
} from "../client";

const PREFIX = "vtl_live_";
const KEY = PREFIX + "0123456789abcdef".repeat(4);

// eslint-disable-next-line react-hooks/rules-of-hooks -- a per-file test lifecycle helper, not a React hook
const cloud = useStandIn("cloud");
let base: string;
beforeAll(() => {
  base = `${cloud.origin}/api/v1`;
});

describe("GET /auth/profile", () => {
  test("answers the profile for a known token, unauthorized otherwise", async () => {
    const answer = await getProfile(base + "/", "cloud-token-1");
    expect(answer).toMatchObject({ kind: "profile", profile: { id: "user_1", organizations: ["org_1", "org_2"] } });
    expect(await getProfile(base, "nope")).toEqual({ kind: "unauthorized" });
    await cloud.script("GET /api/v1/auth/profile", { status: 503, body: {} }, { status: 200, body: { success: true } });
    expect(await getProfile(base, "cloud-token-1")).toMatchObject({ kind: "failed", status: 503 });
    expect(await getProfile(base, "cloud-token-1")).toMatchObject({ kind: "invalid" });
    const [req] = await cloud.requests();
    expect(req.path).toBe("/api/v1/auth/profile");
    expect(req.headers.authorization).toBe("Bearer cloud-token-1");
  });
});

describe("POST /api-keys/auth", () => {
  test("exchanges a key for tokens, with no bearer sent", async () => {
    const data = await authenticateWithApiKey(KEY, base);
    expect(data).toMatchObject({ accessToken: "cloud-token-1", refreshToken: "cloud-refresh-1", organization: { id: "org_1" } });
    const [req] = await cloud.requests();
    expect([req.method, req.path, req.body, req.headers.authorization]).toEqual(["POST", "/api/v1/api-keys/auth", { apiKey: KEY }, undefined]);
  });

  test.each([
    ["401", { status: 401, body: {} }, "Invalid, revoked, or expired API key", 401, true],
    ["500 with message", { status: 500, body: { message: "Key store down", error: "x" } }, "Key store down", 500, false],
    ["500 with error", { status: 500, body: { error: "Broken" } }, "Broken", 500, false],
    ["500 not JSON", { status: 500, text: "<html>" }, "Authentication failed: Internal Server Error", 500, false],
    ["no success", { status: 200, body: { data: {} } }, "Invalid response from server", 200, false],
    ["no success, with error", { status: 200, body: { error: "Revoked" } }, "Revoked", 200, false],
  ])("%s", async (_n, answer, message, status, unauthorized) => {
    await cloud.script("POST /api/v1/api-keys/auth", answer);
    const error = await authenticateWithApiKey(KEY, base).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(VantrelApiError);
    expect(error).toMatchObject({ message, statusCode: status, isUnauthorized: unauthorized, name: "VantrelApiError" });
  });

  test("the key form (the built-in prefix when none is passed)", () => {
    expect(isVantrelApiKey(KEY)).toBe(true);
    const hex = "a".repeat(64);
    expect(isVantrelApiKey(PREFIX + hex, PREFIX)).toBe(true);
    expect(isVantrelApiKey(PREFIX + hex.toUpperCase(), PREFIX)).toBe(true);
    expect(isVantrelApiKey(PREFIX + hex.slice(1), PREFIX)).toBe(false);
    expect(isVantrelApiKey(PREFIX + hex.slice(1) + "g", PREFIX)).toBe(false);
    expect(isVantrelApiKey("other_xx_" + hex, PREFIX)).toBe(false);
    expect(isVantrelApiKey(PREFIX + hex, "")).toBe(false);
  });
});

describe("GET /lumbra/organizations and its projects", () => {
  test("lists with ids from id or _id; 401 calls the sign-out and throws", async () => {
    const onUnauthorized = vi.fn();
    const session = { apiUrl: base, token: "cloud-token-1", onUnauthorized };
    expect((await listOrganizations(session)).map((o) => o.id)).toEqual(["org_1", "org_2"]);
    expect((await listDeployableProjects(session, "org_1")).map((p) => p.id)).toEqual(["proj_1", "proj_2"]);
    await expect(listOrganizations({ ...session, token: null })).rejects.toThrow("Not authenticated with Vantrel");
    await expect(listOrganizations({ ...session, token: "bad" })).rejects.toThrow("Unauthorized - Redirecting to login...");
    await expect(listDeployableProjects({ ...session, token: "bad" }, "org_1")).rejects.toThrow("Unauthorized - Redirecting to login...");
    expect(onUnauthorized).toHaveBeenCalledTimes(2);
    await cloud.script("GET /api/v1/lumbra/organizations", { status: 502, body: {} }, { status: 200, body: { data: [] } });
    await expect(listOrganizations(session)).rejects.toThrow("Failed to list organizations: 502");
    expect(await listOrganizations(session)).toEqual([]);
    await cloud.script("GET /api/v1/lumbra/organizations/org_1/projects", { status: 500, body: {} });
    await expect(listDeployableProjects(session, "org_1")).rejects.toThrow("Failed to list deployable projects: 500");
  });
});

test.each([
  ["success false", { success: false, data: [{ id: "proj_1", name: "Refused" }] }],
  ["no success flag", { data: [{ id: "proj_1", name: "Unconfirmed" }] }],
  ["a bare list", [{ id: "proj_1", name: "Bare" }]],
])("deployable projects of an answer with %s: none", async (_n, body) => {
  const session = { apiUrl: base, token: "cloud-token-1", onUnauthorized: () => {} };
  await cloud.script("GET /api/v1/lumbra/organizations/org_1/projects", { status: 200, body });
  expect(await listDeployableProjects(session, "org_1")).toEqual([]);
});

describe("CORS of the stand-ins", () => {
  // node:http, since a page's fetch may not choose its Origin header.
  const preflight = async (origin: string) => {
    const { request } = await import("node:http");
    return new Promise<Record<string, unknown>>((resolve, reject) => {
      const req = request(
        `${cloud.origin}/api/v1/auth/profile`,
        { method: "OPTIONS", headers: { Origin: origin, "Access-Control-Request-Headers": "authorization" } },
        (res) => {
          res.resume();
          resolve({ status: res.statusCode, ...res.headers });
        },
      );
      req.on("error", reject);
      req.end();
    });
  };

  test("the app origin and loopback origins are allowed, others are not", async () => {
    for (const origin of ["app://localhost", "http://127.0.0.1:5123"]) {
      const answer = await preflight(origin);
      expect(answer["access-control-allow-origin"], origin).toBe(origin);
      expect(String(answer["access-control-allow-headers"])).toContain("Authorization");
    }
    expect((await preflight("http://example.test"))["access-control-allow-origin"]).toBeUndefined();
  });
});
