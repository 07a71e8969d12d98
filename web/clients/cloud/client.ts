// Requests to the cloud API. Plain functions: the caller hands in the base
// address and the token, and decides what a refused token means.
import { CLOUD_API_KEY_PREFIX, DEFAULT_CLOUD_API_URL } from "@/config/build-settings";
import type {
  ApiKeySignInData,
  CloudOrganization,
  CloudProfile,
  DeployableProject,
  DeploymentStatusRecord,
  PresignAnswer,
  PresignRequest,
  VantrelUser,
} from "./types";

/** A cloud failure with its HTTP status; `isUnauthorized` marks a refused key or token. */
export class VantrelApiError extends Error {
  readonly statusCode: number;
  readonly isUnauthorized: boolean;

  constructor(message: string, statusCode: number, isUnauthorized = false) {
    super(message);
    this.name = "VantrelApiError";
    this.statusCode = statusCode;
    this.isUnauthorized = isUnauthorized;
    Object.setPrototypeOf(this, VantrelApiError.prototype);
  }
}

/** The base with one trailing "/" removed. */
export function cloudBase(apiUrl: string): string {
  return apiUrl.endsWith("/") ? apiUrl.slice(0, -1) : apiUrl;
}

function bearerHeaders(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}`, "Content-Type": "application/json" };
}

async function jsonOrEmpty(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await response.json();
    return body !== null && typeof body === "object" ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export type ProfileAnswer =
  | { kind: "profile"; profile: CloudProfile }
  | { kind: "unauthorized" }
  | { kind: "failed"; status: number; statusText: string }
  | { kind: "invalid"; body: unknown };

/** GET "/auth/profile". Network failures are thrown; every HTTP outcome is an answer. */
export async function getProfile(apiUrl: string, token: string): Promise<ProfileAnswer> {
  const response = await fetch(`${cloudBase(apiUrl)}/auth/profile`, { method: "GET", headers: bearerHeaders(token) });
  if (response.status === 401) return { kind: "unauthorized" };
  if (!response.ok) return { kind: "failed", status: response.status, statusText: response.statusText };
  const body: unknown = await response.json();
  if (isRecord(body) && body.success && isRecord(body.data)) {
    return { kind: "profile", profile: body.data as unknown as CloudProfile };
  }
  return { kind: "invalid", body };
}

/** The signed-in user as the page keeps it, from the profile the cloud answered. */
export function userOfProfile(data: CloudProfile): VantrelUser {
  return {
    id: data.id,
    email: data.email,
    firstName: data.firstName,
    lastName: data.lastName,
    organizations: Array.isArray(data.organizations) ? data.organizations : [],
  };
}

/** Whether the text has the form of a cloud API key: the prefix, then 64 hexadecimal digits. */
export function isVantrelApiKey(key: string, prefix: string = CLOUD_API_KEY_PREFIX): boolean {
  if (prefix === "" || !key.startsWith(prefix)) return false;
  return /^[0-9a-fA-F]{64}$/.test(key.slice(prefix.length));
}

/** POST "/api-keys/auth" against the built-in cloud base: exchanges an API key for tokens. */
export async function authenticateWithApiKey(
  apiKey: string,
  apiUrl: string = DEFAULT_CLOUD_API_URL,
): Promise<ApiKeySignInData> {
  const response = await fetch(`${cloudBase(apiUrl)}/api-keys/auth`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ apiKey }),
  });
  if (response.status === 401) {
    throw new VantrelApiError("Invalid, revoked, or expired API key", 401, true);
  }
  const body = await jsonOrEmpty(response);
  if (!response.ok) {
    const message =
      (typeof body.message === "string" && body.message) ||
      (typeof body.error === "string" && body.error) ||
      `Authentication failed: ${response.statusText}`;
    throw new VantrelApiError(message, response.status);
  }
  if (!body.success || !isRecord(body.data)) {
    const message =
      (typeof body.error === "string" && body.error) ||
      (typeof body.message === "string" && body.message) ||
      "Invalid response from server";
    throw new VantrelApiError(message, response.status);
  }
  return body.data as unknown as ApiKeySignInData;
}

export interface CloudSession {
  apiUrl: string;
  token: string | null;
  /** Called on a 401 answer, before the request fails. */
  onUnauthorized: () => void;
}

/** A signed request; a 401 signs out first. Other statuses are the caller's. */
async function authorisedFetch(session: CloudSession, method: string, path: string, body?: unknown): Promise<Response> {
  if (!session.token) throw new Error("Not authenticated with Vantrel");
  const response = await fetch(`${cloudBase(session.apiUrl)}${path}`, {
    method,
    headers: bearerHeaders(session.token),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (response.status === 401) {
    session.onUnauthorized();
    throw new Error("Unauthorized - Redirecting to login...");
  }
  return response;
}

async function authorisedGet(session: CloudSession, path: string, failure: string): Promise<unknown> {
  const response = await authorisedFetch(session, "GET", path);
  if (!response.ok) throw new Error(`${failure}: ${response.status}`);
  return response.json();
}

/** GET "/lumbra/organizations": the user's organisations, each with its `id` (else `_id`). */
export async function listOrganizations(session: CloudSession): Promise<CloudOrganization[]> {
  const body = await authorisedGet(session, "/lumbra/organizations", "Failed to list organizations");
  if (!isRecord(body) || !body.success || !Array.isArray(body.data)) return [];
  return body.data.filter(isRecord).map((org) => ({ ...org, id: String(org.id ?? org._id ?? "") }) as CloudOrganization);
}

/** GET "/lumbra/organizations/{id}/projects": the organisation's cloud projects. */
export async function listDeployableProjects(
  session: CloudSession,
  organizationId: string,
): Promise<DeployableProject[]> {
  const body = await authorisedGet(
    session,
    `/lumbra/organizations/${encodeURIComponent(organizationId)}/projects`,
    "Failed to list deployable projects",
  );
  if (!isRecord(body) || body.success !== true || !Array.isArray(body.data)) return [];
  return body.data.filter(isRecord).map((p) => ({ ...p, id: String(p.id ?? p._id ?? "") }) as DeployableProject);
}

const HEX_24_ID = /^[0-9a-fA-F]{24}$/;

/**
 * The upload-address request body: the organisation goes along only for a
 * project id the cloud cannot place on its own (not a 24-digit hex id).
 */
export function presignBody({ projectId, organizationId, environmentVariables }: PresignRequest): PresignRequest {
  const body: PresignRequest = { projectId };
  if (!HEX_24_ID.test(projectId) && organizationId) body.organizationId = organizationId;
  if (environmentVariables !== undefined) body.environmentVariables = environmentVariables;
  return body;
}

/** An answer's text, or "" when it cannot be read. */
export async function textOrEmpty(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return "";
  }
}

/** The reason in a refused presign answer, from the most to the least specific form. */
async function presignFailureText(response: Response): Promise<string> {
  const text = await textOrEmpty(response);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text !== "" ? text : `HTTP ${response.status}`;
  }
  if (isRecord(parsed)) {
    const error = parsed.error;
    if (isRecord(error) && typeof error.message === "string" && error.message !== "") return error.message;
    if (typeof parsed.message === "string" && parsed.message !== "") return parsed.message;
  }
  if (typeof parsed === "string" && parsed !== "") return parsed;
  return `HTTP ${response.status}`;
}

/** POST "/lumbra/deployments/presign": a new deployment and the address its archive goes to. */
export async function getPresignedUrl(session: CloudSession, request: PresignRequest): Promise<PresignAnswer | null> {
  const response = await authorisedFetch(session, "POST", "/lumbra/deployments/presign", presignBody(request));
  if (!response.ok) throw new Error(await presignFailureText(response));
  const body: unknown = await response.json();
  return isRecord(body) && body.success && isRecord(body.data) ? (body.data as PresignAnswer) : null;
}

/** POST "/lumbra/deployments/{id}/upload-complete". */
export async function markUploadComplete(session: CloudSession, deploymentId: string): Promise<void> {
  const path = `/lumbra/deployments/${encodeURIComponent(deploymentId)}/upload-complete`;
  const response = await authorisedFetch(session, "POST", path);
  if (!response.ok) throw new Error(`Failed to mark upload complete: ${response.status}`);
}

/** GET "/lumbra/deployments/{id}/status". */
export async function getDeploymentStatus(
  session: CloudSession,
  deploymentId: string,
): Promise<DeploymentStatusRecord | null> {
  const body = await authorisedGet(
    session,
    `/lumbra/deployments/${encodeURIComponent(deploymentId)}/status`,
    "Failed to get deployment status",
  );
  return isRecord(body) && body.success && isRecord(body.data) ? (body.data as DeploymentStatusRecord) : null;
}
