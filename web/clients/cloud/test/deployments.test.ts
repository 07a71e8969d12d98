import { request as httpRequest } from "node:http";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import { LumbraApi } from "@/clients/mcp/lumbra-api";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { getDeploymentStatus, getPresignedUrl, markUploadComplete, presignBody, type CloudSession } from "../client";

const HEX_ID = "65a1b2c3d4e5f6a7b8c9d0e1";

// eslint-disable-next-line react-hooks/rules-of-hooks -- a per-file test lifecycle helper, not a React hook
const cloud = useStandIn("cloud");
let base: string;
const signedOut = vi.fn();
const session = (token: string | null = "cloud-token-1"): CloudSession => ({ apiUrl: base + "/", token, onUnauthorized: signedOut });

beforeAll(() => {
  base = `${cloud.origin}/api/v1`;
});
beforeEach(async () => {
  signedOut.mockReset();
  await cloud.state({
    projects: {
      org_1: [
        { id: "proj_1", name: "calculator" },
        { id: HEX_ID, name: "billing" },
        { id: "odd/id", name: "odd" },
      ],
    },
  });
});

describe("the upload-address body", () => {
  test.each([
    ["a 24-digit hex id goes alone", { projectId: HEX_ID, organizationId: "org_1" }, { projectId: HEX_ID }],
    ["upper-case hex too", { projectId: HEX_ID.toUpperCase(), organizationId: "org_1" }, { projectId: HEX_ID.toUpperCase() }],
    ["any other id takes the organisation", { projectId: "proj_1", organizationId: "org_1" }, { projectId: "proj_1", organizationId: "org_1" }],
    ["25 hex digits are another id", { projectId: HEX_ID + "a", organizationId: "org_1" }, { projectId: HEX_ID + "a", organizationId: "org_1" }],
    ["no organisation, none sent", { projectId: "proj_1", organizationId: null }, { projectId: "proj_1" }],
    ["an empty .env travels as {}", { projectId: "proj_1", environmentVariables: {} }, { projectId: "proj_1", environmentVariables: {} }],
  ])("%s", (_name, request, body) => {
    expect(presignBody(request)).toEqual(body);
  });
});

describe("a deployment against the cloud stand-in", () => {
  test("presign, upload, complete and the scripted statuses, with every request signed", async () => {
    const answer = await getPresignedUrl(session(), { projectId: "proj_1", organizationId: "org_1", environmentVariables: { A: "1" } });
    expect(answer?.lumbraDeploymentId).toBe("dep_1");
    const put = await fetch(answer!.presignedUrl, { method: "PUT", headers: { "Content-Type": "application/zip" }, body: new Uint8Array([1, 2, 3]) });
    expect(put.status).toBe(200);
    await markUploadComplete(session(), "dep_1");
    const statuses = [];
    for (let i = 0; i < 4; i++) statuses.push((await getDeploymentStatus(session(), "dep_1"))?.status);
    expect(statuses).toEqual(["queued", "deploying", "completed", "completed"]);

    const requests = (await cloud.requests()).filter((r) => r.path.startsWith("/api/v1/"));
    expect(requests[0].body).toEqual({ projectId: "proj_1", organizationId: "org_1", environmentVariables: { A: "1" } });
    for (const r of requests) {
      expect(r.headers.authorization).toBe("Bearer cloud-token-1");
      expect(r.headers["content-type"]).toBe("application/json");
    }
    const stored = await fetch(`${cloud.origin}/storage/deployments/dep_1.zip`);
    expect([...new Uint8Array(await stored.arrayBuffer())]).toEqual([1, 2, 3]);
  });

  test("ids from the cloud are encoded into the path", async () => {
    await expect(markUploadComplete(session(), "odd/id?x")).rejects.toThrow("Failed to mark upload complete: 404");
    await expect(getDeploymentStatus(session(), "a b")).rejects.toThrow("Failed to get deployment status: 404");
    const paths = (await cloud.requests()).map((r) => r.rawPath);
    expect(paths).toEqual(["/api/v1/lumbra/deployments/odd%2Fid%3Fx/upload-complete", "/api/v1/lumbra/deployments/a%20b/status"]);
  });

  test.each([
    ["error.message first", { status: 400, body: { error: { message: "Bad project" }, message: "other" } }, "Bad project"],
    ["then message", { status: 422, body: { message: "Invalid variables" } }, "Invalid variables"],
    ["then a JSON string", { status: 500, body: "Server exploded" }, "Server exploded"],
    ["then raw text", { status: 502, text: "<html>Bad gateway</html>", type: "text/html" }, "<html>Bad gateway</html>"],
    ["then the status, for an empty answer", { status: 503, text: "" }, "HTTP 503"],
    ["then the status, for JSON without a reason", { status: 500, body: { error: "flat" } }, "HTTP 500"],
  ])("a refused presign gives %s", async (_name, answer, text) => {
    await cloud.script("POST /api/v1/lumbra/deployments/presign", answer);
    await expect(getPresignedUrl(session(), { projectId: "proj_1" })).rejects.toThrow(text);
  });

  test("answers without success are empty", async () => {
    await cloud.script("POST /api/v1/lumbra/deployments/presign", { body: { success: false, data: { presignedUrl: "x" } } });
    await cloud.script("GET /api/v1/lumbra/deployments/dep_9/status", { body: { success: false } });
    expect(await getPresignedUrl(session(), { projectId: "proj_1" })).toBeNull();
    expect(await getDeploymentStatus(session(), "dep_9")).toBeNull();
  });

  test("without a token nothing is sent; a 401 signs out first", async () => {
    for (const call of [
      () => getPresignedUrl(session(null), { projectId: "proj_1" }),
      () => markUploadComplete(session(null), "dep_1"),
      () => getDeploymentStatus(session(null), "dep_1"),
    ]) {
      await expect(call()).rejects.toThrow("Not authenticated with Vantrel");
    }
    expect(await cloud.requests()).toEqual([]);
    for (const call of [
      () => getPresignedUrl(session("stale"), { projectId: "proj_1" }),
      () => markUploadComplete(session("stale"), "dep_1"),
      () => getDeploymentStatus(session("stale"), "dep_1"),
    ]) {
      await expect(call()).rejects.toThrow("Unauthorized - Redirecting to login...");
    }
    expect(signedOut).toHaveBeenCalledTimes(3);
  });

  test("the page's client signs the user out of the store on a 401", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    localStorage.setItem("vantrel_jwt_token", "stale");
    localStorage.setItem("vantrel_current_org_id", "org_1");
    useLumbraStore.setState({ vantrelApiUrl: base, vantrelToken: "stale", vantrelUser: { id: "u", email: "e", organizations: [] } });
    const api = new LumbraApi();
    await expect(api.getDeploymentStatus("dep_1")).rejects.toThrow("Unauthorized - Redirecting to login...");
    expect(useLumbraStore.getState()).toMatchObject({ vantrelToken: null, vantrelUser: null });
    expect(localStorage.getItem("vantrel_jwt_token")).toBeNull();
    expect(localStorage.getItem("vantrel_current_org_id")).toBeNull();
    await expect(api.getDeploymentStatus("dep_1")).rejects.toThrow("Not authenticated with Vantrel");
  });
});

describe("the storage stand-in", () => {
  test("refuses a PUT with another content type or signature, and answers CORS preflight for the page", async () => {
    const answer = await getPresignedUrl(session(), { projectId: HEX_ID });
    const url = answer!.presignedUrl;
    expect((await fetch(url, { method: "PUT", headers: { "Content-Type": "text/plain" }, body: "x" })).status).toBe(403);
    expect((await fetch(url.replace(/signature=.*/, "signature=forged"), { method: "PUT", headers: { "Content-Type": "application/zip" }, body: "x" })).status).toBe(403);
    // Plain node:http: the test page's fetch puts its own origin in.
    const preflight = await new Promise<Record<string, unknown>>((resolve, reject) => {
      const req = httpRequest(url, {
        method: "OPTIONS",
        headers: { Origin: "app://localhost", "Access-Control-Request-Method": "PUT", "Access-Control-Request-Headers": "content-type" },
      });
      req.on("response", (res) => resolve(res.headers)).on("error", reject).end();
    });
    expect(preflight["access-control-allow-origin"]).toBe("app://localhost");
    expect(preflight["access-control-allow-methods"]).toContain("PUT");
    // Upload-complete before any upload is refused.
    await expect(markUploadComplete(session(), answer!.lumbraDeploymentId)).rejects.toThrow("Failed to mark upload complete: 409");
  });
});
