// The status follow-up of one deployment: checks at once, then after the
// cloud's wish (capped) or the default interval, and after a failed check a
// fixed retry; a final status ends it, and so does `stop`.
import type { DeploymentStatusRecord } from "@/clients/cloud/types";
import { failureText } from "./texts";

export const BASE_INTERVAL_MS = 2000;
export const DEFAULT_INTERVAL_MS = BASE_INTERVAL_MS * 1.2;
export const MAX_INTERVAL_MS = 10000;
export const FAILED_CHECK_RETRY_MS = 5000;

const FAILED_STATUSES = new Set(["failed", "rejected", "expired"]);

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** What one status record means for the dialog. */
export type StatusOutcome =
  | { kind: "deploying" }
  | { kind: "completed" }
  | { kind: "failed"; error: string }
  | { kind: "unchanged" };

export function statusOutcome(record: DeploymentStatusRecord): StatusOutcome {
  if (record.status === "deploying") return { kind: "deploying" };
  if (record.status === "completed") return { kind: "completed" };
  if (FAILED_STATUSES.has(record.status)) {
    const error = typeof record.errorMessage === "string" && record.errorMessage !== "" ? record.errorMessage : `Deployment ${record.status}`;
    return { kind: "failed", error };
  }
  return { kind: "unchanged" };
}

/**
 * The wait before the next check. A wish that is not a finite positive number
 * counts as none: zero or a negative wait would poll without pause.
 */
export function nextCheckDelay(record: DeploymentStatusRecord): number {
  const wish = record.retryAfterMs;
  if (typeof wish === "number" && Number.isFinite(wish) && wish > 0) return Math.min(wish, MAX_INTERVAL_MS);
  return DEFAULT_INTERVAL_MS;
}

export interface FollowUpHooks {
  check(deploymentId: string): Promise<DeploymentStatusRecord | null>;
  /** Every record received, before its outcome. */
  onRecord(record: DeploymentStatusRecord, outcome: StatusOutcome): void;
  timers?: Timers;
}

export class StatusFollowUp {
  private timer: unknown = null;
  private stopped = false;
  private readonly timers: Timers;

  constructor(
    private readonly deploymentId: string,
    private readonly hooks: FollowUpHooks,
  ) {
    this.timers = hooks.timers ?? realTimers;
  }

  start(): void {
    void this.checkNow();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  get active(): boolean {
    return !this.stopped;
  }

  private schedule(ms: number): void {
    if (this.stopped) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      void this.checkNow();
    }, ms);
  }

  private async checkNow(): Promise<void> {
    if (this.stopped) return;
    let record: DeploymentStatusRecord | null;
    try {
      record = await this.hooks.check(this.deploymentId);
    } catch (error) {
      console.warn("[Deployment] Status check failed:", failureText(error));
      record = null;
    }
    if (this.stopped) return;
    if (record === null || typeof record !== "object") {
      this.schedule(FAILED_CHECK_RETRY_MS);
      return;
    }
    const outcome = statusOutcome(record);
    this.hooks.onRecord(record, outcome);
    if (outcome.kind === "completed" || outcome.kind === "failed") {
      this.stop();
      return;
    }
    this.schedule(nextCheckDelay(record));
  }
}
