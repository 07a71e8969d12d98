// The gateway's access codes as the page shows them: title, message, colour, action.
import { isLumbraAccessErrorCode, type LumbraAccessErrorCode } from "./types";

export type AccessErrorColor = "rose" | "amber" | "orange" | "purple";

interface AccessErrorCopy {
  title: string;
  message: string;
  color: AccessErrorColor;
  action: { label: string; path: string } | null;
}

export const accessErrors: Record<LumbraAccessErrorCode, AccessErrorCopy> = {
  LUMBRA_ACCESS_DENIED: {
    title: "Lumbra Access Denied",
    message:
      "Lumbra access has not been enabled for your account. Please contact your organization administrator to enable access.",
    color: "rose",
    action: null,
  },
  USER_LIMIT_EXCEEDED: {
    title: "Personal Limit Reached",
    message:
      "You have reached your personal credit limit for this billing period. Contact your admin to increase your allocation.",
    color: "amber",
    action: null,
  },
  CREDITS_EXHAUSTED: {
    title: "Credits Exhausted",
    message:
      "Your organization has used all lumbra credits for this billing period. Upgrade your plan or wait for the next billing cycle.",
    color: "orange",
    action: { label: "Upgrade Plan", path: "/settings?tab=billing" },
  },
  HARD_LIMIT_REACHED: {
    title: "Usage Limit Reached",
    message: "Your organization has reached the maximum usage limit. Please contact billing to adjust the limit.",
    color: "orange",
    action: { label: "Manage Billing", path: "/settings?tab=billing" },
  },
  MODEL_NOT_ALLOWED: {
    title: "Model Not Available",
    message:
      "The selected model is not available for your organization. Please choose a different model from the available options.",
    color: "purple",
    action: { label: "Select Model", path: "/settings?tab=models" },
  },
};

const OTHER: AccessErrorCopy = {
  title: "Access Error",
  message: "An error occurred while accessing the lumbra. Please try again or contact support.",
  color: "rose",
  action: null,
};

const copyOf = (code: unknown) => (isLumbraAccessErrorCode(code) ? accessErrors[code] : OTHER);

export const getAccessErrorTitle = (code: unknown) => copyOf(code).title;
export const getAccessErrorMessage = (code: unknown) => copyOf(code).message;
export const getAccessErrorColor = (code: unknown) => copyOf(code).color;
export const getAccessErrorAction = (code: unknown) => copyOf(code).action;

/** The dialog's icon group: access denied, the three limit codes, model not allowed, anything else. */
export function accessErrorGroup(code: unknown): "denied" | "limit" | "model" | "other" {
  if (code === "LUMBRA_ACCESS_DENIED") return "denied";
  if (code === "USER_LIMIT_EXCEEDED" || code === "CREDITS_EXHAUSTED" || code === "HARD_LIMIT_REACHED") return "limit";
  if (code === "MODEL_NOT_ALLOWED") return "model";
  return "other";
}

export function getUsagePercent(used: number, limit: number): number {
  if (limit <= 0) return 0;
  return Math.min(Math.round((used / limit) * 100), 100);
}

export function formatCentsUsd(cents: number): string {
  return new Intl.NumberFormat("en-US", { style: "currency", currency: "USD", minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(
    cents / 100,
  );
}
