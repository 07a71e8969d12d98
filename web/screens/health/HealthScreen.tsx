"use client";

// The health screen: the checks a framework server publishes as
// "health://checks", for the active connection or every connected project.
import type { LucideIcon } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { api, PROJECT_SWITCHED_EVENT } from "@/clients/mcp";
import { activeTabKey, useProjectStore } from "@/stores/projects";
import { HEALTH_REFRESH_MS, loadHealth, RELOAD_AFTER_SWITCH_MS, singleFlight, type HealthTab } from "./loader";
import {
  capitalized,
  checkColourClass,
  checkCountText,
  checkIcon,
  configuredText,
  detailEntries,
  localDateTime,
  overallBadgeClass,
  overallIcon,
  overallStatus,
  type ProjectReport,
  type ShownCheck,
} from "./status";

function connectedTabsNow(): HealthTab[] {
  return useProjectStore
    .getState()
    .getConnectedTabs()
    .map((tab) => ({ name: tab.project.name, path: tab.project.path, isConnected: tab.isConnected }));
}

function StatusMark({ icon: Icon, size = 16 }: { icon: LucideIcon; size?: number }) {
  return <Icon size={size} className="inline-block shrink-0 align-[-2px]" />;
}

function CheckCard({ check, showProject }: { check: ShownCheck; showProject: boolean }) {
  const details = detailEntries(check.details);
  return (
    <div className={`card border ${checkColourClass(check.status)}`} data-testid="health-check">
      <div className="flex items-center gap-2">
        <StatusMark icon={checkIcon(check.status)} />
        <span className="font-semibold text-foreground">{capitalized(check.name)}</span>
        <span className="badge badge-secondary">{check.status}</span>
        {showProject && check.projectName ? <span className="badge badge-secondary">{check.projectName}</span> : null}
      </div>
      {check.message ? <p className="mt-1 text-sm text-muted-foreground">{check.message}</p> : null}
      {details.length > 0 ? (
        <div className="mt-2 text-xs text-foreground">
          <p className="font-semibold">Details</p>
          {details.map(([key, value]) => (
            <p key={key}>
              <span className="text-muted-foreground">{key}:</span> {value}
            </p>
          ))}
        </div>
      ) : null}
      {check.timestamp ? <p className="mt-2 text-xs text-muted-foreground">Last check: {localDateTime(check.timestamp)}</p> : null}
    </div>
  );
}

function ProjectCard({ report }: { report: ProjectReport }) {
  return (
    <div className="card" data-testid="project-health">
      <div className="flex items-center gap-2">
        <StatusMark icon={overallIcon(report.overallStatus)} />
        <div className="min-w-0">
          <p className="font-semibold">{report.projectName}</p>
          <p className="truncate text-xs text-muted-foreground">{report.projectPath}</p>
        </div>
        <span className={`badge ${overallBadgeClass(report.overallStatus)} ml-auto`}>{report.overallStatus}</span>
        <span className="text-xs text-muted-foreground">{checkCountText(report.checks.length)}</span>
      </div>
      {report.checks.length > 0 ? (
        <div className="mt-3 grid gap-2 sm:grid-cols-2">
          {report.checks.map((check, i) => (
            <div key={`${check.name}:${i}`} className={`rounded border p-2 text-sm ${checkColourClass(check.status)}`}>
              <StatusMark icon={checkIcon(check.status)} size={14} /> <span className="font-medium text-foreground">{check.name}</span>
              {check.message ? <p className="text-xs text-muted-foreground">{check.message}</p> : null}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export function HealthScreen() {
  const activeTabId = useProjectStore((s) => s.activeTabId);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const activeConnected = useProjectStore((s) => s.tabs.find((tab) => tab.id === s.activeTabId)?.isConnected === true);
  const connectedCount = useProjectStore((s) => s.tabs.filter((tab) => tab.isConnected).length);
  const connected = isAllMode ? connectedCount > 0 : activeConnected;

  const [checks, setChecks] = useState<ShownCheck[]>([]);
  const [reports, setReports] = useState<ProjectReport[]>([]);
  const [loading, setLoading] = useState(false);
  const lastAuto = useRef<{ tabId: string | null; allMode: boolean } | null>(null);
  const checksShown = useRef(0);
  useLayoutEffect(() => {
    checksShown.current = checks.length;
  });

  const load = useMemo(
    () =>
      singleFlight(async () => {
        setLoading(true);
        try {
          const result = await loadHealth(api, useProjectStore.getState().isAllMode, connectedTabsNow(), activeTabKey());
          if (result) {
            setChecks(result.checks);
            setReports(result.reports);
          }
        } finally {
          setLoading(false);
        }
      }),
    [],
  );
  const refresh = useCallback(() => void load(), [load]);

  useEffect(() => {
    if (!connected) return;
    const last = lastAuto.current;
    if (last && last.tabId === activeTabId && last.allMode === isAllMode && checksShown.current > 0) return;
    lastAuto.current = { tabId: activeTabId, allMode: isAllMode };
    refresh();
  }, [activeTabId, isAllMode, connected, refresh]);

  useEffect(() => {
    if (!connected) return;
    const timer = setInterval(refresh, HEALTH_REFRESH_MS);
    return () => clearInterval(timer);
  }, [connected, refresh]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onSwitched = () => {
      lastAuto.current = null;
      if (timer) clearTimeout(timer);
      timer = setTimeout(refresh, RELOAD_AFTER_SWITCH_MS);
    };
    window.addEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
    return () => {
      window.removeEventListener(PROJECT_SWITCHED_EVENT, onSwitched);
      if (timer) clearTimeout(timer);
    };
  }, [refresh]);

  const overall = overallStatus(checks);

  return (
    <section className="flex h-screen flex-col overflow-auto" data-screen="/health">
      <header className="flex items-center gap-3 border-b border-border p-4">
        <h1 className="text-lg font-semibold">Health</h1>
        <button type="button" className="btn btn-ghost btn-sm ml-auto" onClick={refresh}>
          Refresh
        </button>
      </header>
      <div className="space-y-4 p-4">
        <div className="card flex items-center gap-3" data-testid="health-summary">
          <StatusMark icon={overallIcon(overall)} size={28} />
          <div>
            <p className="font-semibold" data-testid="overall-status">
              {capitalized(overall)}
            </p>
            <p className="text-sm text-muted-foreground">{configuredText(checks.length)}</p>
          </div>
        </div>

        {isAllMode && reports.length > 0 ? (
          <div className="space-y-3">
            <h4 className="font-semibold">Per-Project Health Status</h4>
            {reports.map((report) => (
              <ProjectCard key={report.projectPath} report={report} />
            ))}
          </div>
        ) : loading && checks.length === 0 ? (
          <div className="space-y-3">
            <div className="skeleton h-20" />
            <div className="skeleton h-20" />
          </div>
        ) : checks.length === 0 ? (
          <div className="p-8 text-center">
            <p className="font-medium">No health checks configured</p>
            <p className="text-sm text-muted-foreground">Add health checks using the @HealthCheck decorator</p>
          </div>
        ) : (
          <div className="grid gap-3">
            {checks.map((check, i) => (
              <CheckCard key={`${check.projectPath ?? ""}:${check.name}:${i}`} check={check} showProject={isAllMode} />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
