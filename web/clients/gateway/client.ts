// Requests to the language-model gateway. Plain functions: the caller passes
// the account (address, cloud token, organisation) and reads the answer.
import {
  isLumbraAccessErrorCode,
  LumbraAccessError,
  type ChatHistoryEntry,
  type GatewayAccount,
  type LumbraUsageStatus,
  type UpdateOffer,
} from "./types";
import { assembleStreamedCompletion } from "./stream";

/** The address with one trailing "/" removed. */
export function gatewayBase(url: string): string {
  return url.endsWith("/") ? url.slice(0, -1) : url;
}

/** JSON headers, plus the bearer token and the organisation when the account has them. */
export function gatewayHeaders(account: GatewayAccount, extra: Record<string, string> = {}): Record<string, string> {
  const headers: Record<string, string> = { "Content-Type": "application/json", ...extra };
  if (account.token) headers.Authorization = `Bearer ${account.token}`;
  if (account.organizationId) headers["X-Organization-Id"] = account.organizationId;
  return headers;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

async function jsonOrEmpty(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await response.json();
    return isRecord(body) ? body : {};
  } catch {
    return {};
  }
}

/** The body of a chat-completions request, in the chat-completions form. */
export interface ChatCompletionRequest {
  model: string;
  messages: unknown[];
  tools?: unknown[];
  guardrails_enabled: boolean;
  temperature?: number;
  tool_approval?: boolean;
}

/**
 * POST "/v1/chat/completions" on the address as stored (no slash removed).
 * A refusal throws: 401 as "Unauthorized", an access code as `LumbraAccessError`.
 */
export async function postChatCompletion(account: GatewayAccount, body: ChatCompletionRequest): Promise<unknown> {
  const response = await fetch(`${account.gatewayUrl}/v1/chat/completions`, {
    method: "POST",
    headers: gatewayHeaders(account),
    body: JSON.stringify(body),
  });
  if (response.status === 401) throw new Error("Unauthorized - Check gateway URL and credentials.");
  if (!response.ok) {
    const answer = await jsonOrEmpty(response);
    const error = isRecord(answer.error) ? answer.error : {};
    const message =
      typeof error.message === "string" && error.message !== "" ? error.message : `Gateway API error: ${response.status}`;
    if (isLumbraAccessErrorCode(error.code)) throw new LumbraAccessError(message, error.code, error.details);
    throw new Error(message);
  }
  if ((response.headers.get("Content-Type") ?? "").includes("text/event-stream")) {
    return assembleStreamedCompletion(await response.text());
  }
  return response.json();
}

export type ModelListAnswer = { ok: true; models: unknown } | { ok: false; status: number };

/** GET "/v1/models/openrouter/lumbra", sent without credentials. Network and parse failures throw. */
export async function fetchModelList(gatewayUrl: string): Promise<ModelListAnswer> {
  const response = await fetch(`${gatewayBase(gatewayUrl)}/v1/models/openrouter/lumbra`, { method: "GET" });
  if (!response.ok) return { ok: false, status: response.status };
  const body: unknown = await response.json();
  return { ok: true, models: isRecord(body) ? body.models : undefined };
}

/** GET "/v1/lumbra/usage/status": the status, or null (signed out, refused, failed). */
export async function getLumbraUsageStatus(account: GatewayAccount): Promise<LumbraUsageStatus | null> {
  if (!account.token || !account.organizationId) return null;
  try {
    const response = await fetch(`${gatewayBase(account.gatewayUrl)}/v1/lumbra/usage/status`, {
      method: "GET",
      headers: gatewayHeaders(account),
    });
    if (!response.ok) {
      console.warn("[Lumbra] Failed to fetch usage status:", response.status);
      return null;
    }
    const body: unknown = await response.json();
    if (!isRecord(body) || body.success !== true || !isRecord(body.data)) {
      console.warn("[Lumbra] Usage status answer was not successful");
      return null;
    }
    return body.data as LumbraUsageStatus;
  } catch (error) {
    console.warn("[Lumbra] Error fetching usage status:", error instanceof Error ? error.message : String(error));
    return null;
  }
}

const HISTORY_STATUSES = ["success", "warning", "error", "neutral"] as const;

function historyEntry(raw: Record<string, unknown>): ChatHistoryEntry {
  const title = [raw.title, raw.name].find((v) => typeof v === "string" && v !== "");
  const status = HISTORY_STATUSES.find((s) => s === raw.status) ?? "neutral";
  const created = [raw.created_at, raw.createdAt].find((v) => v !== undefined && v !== null);
  const projectPath = [raw.project_path, raw.projectPath].find((v) => typeof v === "string");
  return {
    id: String(raw.id ?? ""),
    title: (title as string | undefined) ?? "Chat",
    status,
    createdAt: typeof created === "number" ? created : Number(created ?? 0) || 0,
    projectPath: (projectPath as string | undefined) ?? null,
  };
}

/** GET "/v1/lumbra/chats": the user's chats, or null when there is no list. */
export async function listChatHistory(account: GatewayAccount): Promise<ChatHistoryEntry[] | null> {
  const base = gatewayBase(account.gatewayUrl);
  if (!base || !account.token || !account.organizationId) return null;
  try {
    const response = await fetch(`${base}/v1/lumbra/chats`, { method: "GET", headers: gatewayHeaders(account) });
    if (!response.ok) return null;
    const body: unknown = await response.json();
    const list = isRecord(body) ? (body.data ?? body.chats ?? body) : body;
    if (!Array.isArray(list)) return null;
    return list.filter(isRecord).map(historyEntry);
  } catch {
    return null;
  }
}

export type UpdateOfferAnswer = { ok: true; offer: UpdateOffer } | { ok: false; status: number };

/** GET "/v1/lumbra/updates" with the program's version. */
export async function getUpdateOffer(account: GatewayAccount, version: string): Promise<UpdateOfferAnswer> {
  const response = await fetch(`${account.gatewayUrl}/v1/lumbra/updates`, {
    method: "GET",
    headers: gatewayHeaders(account, { "X-Lumbra-Version": version }),
  });
  if (!response.ok) return { ok: false, status: response.status };
  return { ok: true, offer: (await response.json()) as UpdateOffer };
}

export type ReleaseAnswer = { ok: true; release: Record<string, unknown> } | { ok: false; status: number };

/** GET "/v1/updates?url=": a release record fetched through the gateway. */
export async function getReleaseThroughGateway(account: GatewayAccount, releaseUrl: string): Promise<ReleaseAnswer> {
  const headers = gatewayHeaders(account);
  headers["X-Organization-Id"] = account.organizationId ?? "";
  const response = await fetch(`${account.gatewayUrl}/v1/updates?url=${encodeURIComponent(releaseUrl)}`, {
    method: "GET",
    headers,
  });
  if (!response.ok) return { ok: false, status: response.status };
  const body: unknown = await response.json();
  return { ok: true, release: isRecord(body) ? body : {} };
}
