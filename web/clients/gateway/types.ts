// Records of the language-model gateway as the page relies on them.

export interface ModelInfo {
  id: string;
  name: string;
  provider: string;
  description: string;
  isFree: boolean;
}

/** Usage of the selected organisation; money in cents. */
export interface LumbraUsageStatus {
  planType?: string | null;
  creditsRemaining?: number;
  creditsUsed?: number;
  creditsTotal?: number;
  personalLimit?: number | null;
  personalUsed?: number | null;
  overageEnabled?: boolean;
  overageLimit?: number | null;
  allModelsEnabled?: boolean;
  allowedModels?: string[] | null;
  [member: string]: unknown;
}

export const LUMBRA_ACCESS_CODES = [
  "LUMBRA_ACCESS_DENIED",
  "USER_LIMIT_EXCEEDED",
  "CREDITS_EXHAUSTED",
  "HARD_LIMIT_REACHED",
  "MODEL_NOT_ALLOWED",
] as const;

export type LumbraAccessErrorCode = (typeof LUMBRA_ACCESS_CODES)[number];

export function isLumbraAccessErrorCode(code: unknown): code is LumbraAccessErrorCode {
  return typeof code === "string" && (LUMBRA_ACCESS_CODES as readonly string[]).includes(code);
}

/** A refusal of the gateway with one of its access codes. */
export class LumbraAccessError extends Error {
  readonly code: LumbraAccessErrorCode;
  readonly details: unknown;

  constructor(message: string, code: LumbraAccessErrorCode, details: unknown) {
    super(message);
    this.name = "LumbraAccessError";
    this.code = code;
    this.details = details;
    Object.setPrototypeOf(this, LumbraAccessError.prototype);
  }
}

/** One entry of the gateway's chat list, in the page's form. */
export interface ChatHistoryEntry {
  id: string;
  title: string;
  status: "success" | "warning" | "error" | "neutral";
  createdAt: number;
  projectPath: string | null;
}

/** The gateway's update offer. */
export interface UpdateOffer {
  version: string;
  notes?: string;
  releaseUrl?: string;
  forceUpdate?: boolean;
  [member: string]: unknown;
}

/** What the gateway needs to know of the signed-in account. */
export interface GatewayAccount {
  gatewayUrl: string;
  token: string | null;
  organizationId: string | null;
}
