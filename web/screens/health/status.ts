// Health checks as the health screen shows them. Pure functions, no React.
import { Check, CircleQuestionMark, TriangleAlert, X, type LucideIcon } from "lucide-react";
import type { HealthCheck } from "@/clients/mcp";
import { localDateTimeOf } from "@/ui/local-time";

export type OverallStatus = "healthy" | "degraded" | "unhealthy" | "unknown";

export interface ShownCheck extends HealthCheck {
  projectName?: string;
  projectPath?: string;
}

export interface ProjectReport {
  projectName: string;
  projectPath: string;
  isConnected: boolean;
  checks: ShownCheck[];
  overallStatus: OverallStatus;
}

export function overallStatus(checks: Array<Pick<HealthCheck, "status">>): OverallStatus {
  if (checks.length === 0) return "unknown";
  if (checks.every((check) => check.status === "up")) return "healthy";
  if (checks.some((check) => check.status === "down")) return "unhealthy";
  return "degraded";
}

export function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function configuredText(count: number): string {
  return `${count} health check${count === 1 ? "" : "s"} configured`;
}

export function checkCountText(count: number): string {
  return `${count} check${count === 1 ? "" : "s"}`;
}

export function overallIcon(status: OverallStatus): LucideIcon {
  switch (status) {
    case "healthy":
      return Check;
    case "degraded":
      return TriangleAlert;
    case "unhealthy":
      return X;
    default:
      return CircleQuestionMark;
  }
}

export function checkIcon(status: string): LucideIcon {
  if (status === "up") return Check;
  if (status === "degraded") return TriangleAlert;
  return X;
}

export function overallBadgeClass(status: OverallStatus): string {
  switch (status) {
    case "healthy":
      return "badge-success";
    case "degraded":
      return "badge-warning";
    case "unhealthy":
      return "badge-error";
    default:
      return "badge-secondary";
  }
}

export function checkColourClass(status: string): string {
  if (status === "up") return "text-emerald-500 border-emerald-500/40";
  if (status === "degraded") return "text-yellow-500 border-yellow-500/40";
  return "text-rose-500 border-rose-500/40";
}

/** A detail's value as text: objects as their JSON. */
export function detailText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "object" && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

export function detailEntries(details: unknown): Array<[string, string]> {
  if (typeof details !== "object" || details === null || Array.isArray(details)) return [];
  return Object.entries(details as Record<string, unknown>).map(([key, value]) => [key, detailText(value)]);
}

/** Local date and time of a timestamp; a text that is not a date shows as it is. */
export function localDateTime(timestamp: string): string {
  const parsed = Date.parse(timestamp);
  return Number.isFinite(parsed) ? localDateTimeOf(parsed) : timestamp;
}
