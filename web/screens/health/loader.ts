// Loads the health checks of the active connection or, in all-projects mode,
// of every connected project. One load at a time: a request made while one
// runs is dropped.
import type { HealthCheck, HealthReport } from "@/clients/mcp";
import { overallStatus, type ProjectReport, type ShownCheck } from "./status";

export const HEALTH_REFRESH_MS = 30000;
export const RELOAD_AFTER_SWITCH_MS = 500;

export interface HealthApi {
  getHealth(key?: string | null): Promise<HealthReport>;
  getHealthForProject(key: string): Promise<HealthReport>;
}

export interface HealthTab {
  name: string;
  path: string;
  isConnected: boolean;
}

export interface HealthResult {
  checks: ShownCheck[];
  reports: ProjectReport[];
}

function checksOf(report: HealthReport | null | undefined): HealthCheck[] {
  return Array.isArray(report?.checks) ? report.checks : [];
}

async function reportFor(api: HealthApi, tab: HealthTab): Promise<ProjectReport> {
  try {
    const report = await api.getHealthForProject(tab.path);
    const checks = checksOf(report).map((check) => ({ ...check, projectName: tab.name, projectPath: tab.path }));
    return { projectName: tab.name, projectPath: tab.path, isConnected: tab.isConnected, checks, overallStatus: overallStatus(checks) };
  } catch (error) {
    console.error(`Failed to load health for ${tab.name}:`, error);
    return { projectName: tab.name, projectPath: tab.path, isConnected: tab.isConnected, checks: [], overallStatus: "unknown" };
  }
}

/** One load's result, or null when it failed (the caller keeps what it showed). */
/** Outside the all-projects mode the checks are those of the active tab's own connection (`activeKey`). */
export async function loadHealth(
  api: HealthApi,
  isAllMode: boolean,
  connectedTabs: HealthTab[],
  activeKey?: string | null,
): Promise<HealthResult | null> {
  try {
    if (isAllMode && connectedTabs.length > 0) {
      const reports = await Promise.all(connectedTabs.map((tab) => reportFor(api, tab)));
      return { checks: reports.flatMap((report) => report.checks), reports };
    }
    return { checks: checksOf(await api.getHealth(activeKey)), reports: [] };
  } catch (error) {
    console.error("Failed to load health checks:", error);
    return null;
  }
}

/** Wraps a load so that a request made while one runs is dropped. */
export function singleFlight<T>(work: () => Promise<T>): () => Promise<T | undefined> {
  let running = false;
  return async () => {
    if (running) return undefined;
    running = true;
    try {
      return await work();
    } finally {
      running = false;
    }
  };
}
