import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HealthReport } from "@/clients/mcp";
import { loadHealth, singleFlight, type HealthApi } from "../loader";
import { checkCountText, configuredText, detailEntries, overallStatus } from "../status";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const checks = (...statuses: string[]) => statuses.map((status, i) => ({ name: `c${i}`, status }));

describe("health status", () => {
  it.each<[string[], string]>([
    [[], "unknown"],
    [["up", "up"], "healthy"],
    [["up", "up", "degraded"], "degraded"],
    [["degraded", "down", "up"], "unhealthy"],
    [["up", "weird"], "degraded"],
  ])("%j gives %s", (statuses, expected) => {
    expect(overallStatus(checks(...statuses))).toBe(expected);
  });

  it("texts", () => {
    expect([configuredText(0), configuredText(1), configuredText(2)]).toEqual([
      "0 health checks configured",
      "1 health check configured",
      "2 health checks configured",
    ]);
    expect([checkCountText(1), checkCountText(3)]).toEqual(["1 check", "3 checks"]);
    expect(detailEntries({ latency: 12, db: { ok: true }, note: "x" })).toEqual([
      ["latency", "12"],
      ["db", '{"ok":true}'],
      ["note", "x"],
    ]);
    expect(detailEntries(["not", "a", "map"])).toEqual([]);
  });
});

function fakeApi(perProject: Record<string, HealthReport | Error>, active: HealthReport | Error = { checks: [] }): HealthApi {
  return {
    getHealth: vi.fn(async () => {
      if (active instanceof Error) throw active;
      return active;
    }),
    getHealthForProject: vi.fn(async (key: string) => {
      const answer = perProject[key];
      if (answer instanceof Error) throw answer;
      return answer;
    }),
  };
}

describe("health loading", () => {
  const tabs = [
    { name: "a", path: "/p/a", isConnected: true },
    { name: "b", path: "/p/b", isConnected: true },
  ];

  it("all-projects mode: one failing project shows as unknown, the others keep their checks", async () => {
    const api = fakeApi({ "/p/a": new Error("down"), "/p/b": { checks: checks("up", "degraded") } });
    const result = await loadHealth(api, true, tabs);
    expect(result?.reports.map((r) => [r.projectName, r.overallStatus, r.checks.length])).toEqual([
      ["a", "unknown", 0],
      ["b", "degraded", 2],
    ]);
    expect(result?.checks[0]).toMatchObject({ name: "c0", projectName: "b", projectPath: "/p/b" });
    expect(console.error).toHaveBeenCalledWith("Failed to load health for a:", expect.any(Error));
    expect(api.getHealth).not.toHaveBeenCalled();
  });

  it("a report without checks counts as none", async () => {
    const api = fakeApi({ "/p/a": { status: "disconnected" } as unknown as HealthReport, "/p/b": { checks: [] } });
    const result = await loadHealth(api, true, tabs);
    expect(result?.reports.map((r) => r.overallStatus)).toEqual(["unknown", "unknown"]);
  });

  it("single mode reads the active tab's connection and empties the reports; a failure keeps the old state", async () => {
    const single = fakeApi({}, { checks: checks("up") });
    expect(await loadHealth(single, false, tabs, "/p/b")).toEqual({ checks: checks("up"), reports: [] });
    expect(single.getHealth).toHaveBeenCalledWith("/p/b");
    expect(await loadHealth(fakeApi({}, { checks: checks("up") }), true, [])).toEqual({ checks: checks("up"), reports: [] });
    expect(await loadHealth(fakeApi({}, new Error("x")), false, tabs)).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Failed to load health checks:", expect.any(Error));
  });

  it("a load asked for while one runs is dropped", async () => {
    let release: () => void = () => {};
    const work = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    const load = singleFlight(work);
    const first = load();
    const second = load();
    expect(work).toHaveBeenCalledTimes(1);
    release();
    await Promise.all([first, second]);
    void load();
    expect(work).toHaveBeenCalledTimes(2);
  });
});
