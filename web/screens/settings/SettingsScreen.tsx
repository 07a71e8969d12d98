"use client";

import { useEffect, useState } from "react";
import { trackPageView } from "@/clients/analytics";
import { invoke, isDesktopApp } from "@/native";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { useTheme } from "@/theme/theme";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { ConfirmDialog } from "@/ui/ConfirmDialog";
import { ModelSection, PingSection, Section, VoiceSection } from "./sections";
import { CLEAR_ALL_QUESTION, clearAllData, endOpenTabs } from "./clear-data";
import { cspReloadUrl, pagePort, platformName } from "./settings-model";
import { SUPPORT_LINKS, UPGRADE_URL } from "./links";

function Fact({ title, subtitle, value }: { title: string; subtitle: string; value: string }) {
  return (
    <div className="flex items-center justify-between border-b border-border py-2 last:border-0">
      <div>
        <div className="font-medium">{title}</div>
        <div className="text-sm text-muted-foreground">{subtitle}</div>
      </div>
      <code className="text-sm" data-fact={title}>
        {value}
      </code>
    </div>
  );
}

// The open tabs' servers, ended before a setting loads the page afresh.
const openTabs = {
  projectPaths: () => useProjectStore.getState().tabs.map((tab) => tab.project.path),
  disconnectProject: (key: string) => api.disconnectProject(key),
};

type CspMode = "strict" | "permissive" | "unknown";

/** Why the switch shows no state, or why the last change was not saved: the native text names the file and the cause. */
function CspProblem({ testId, text, note }: { testId: string; text: string; note?: string }) {
  return (
    <div className="mt-2 text-sm" data-testid={testId}>
      <p role="alert" className="break-words text-red-500 [overflow-wrap:anywhere]">
        {text}
      </p>
      {note && <p className="mt-1 text-muted-foreground">{note}</p>}
    </div>
  );
}

function CspSwitch() {
  const [mode, setMode] = useState<CspMode | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  useEffect(() => {
    invoke<string>("get_csp_mode").then(
      (m) => setMode(m === "strict" ? "strict" : "permissive"),
      // A file that cannot be read says nothing about the mode: no guess is shown.
      (error) => {
        setMode("unknown");
        setReadError(String(error));
      },
    );
  }, []);
  const toggle = async () => {
    const strict = mode !== "strict";
    setSaveError(null);
    try {
      await invoke("set_csp_mode", { mode: strict ? "strict" : "permissive" });
    } catch (error) {
      console.error("Failed to set CSP mode:", error);
      // The file keeps what it held, and so does the switch.
      setSaveError(String(error));
      return;
    }
    await endOpenTabs(openTabs);
    window.location.assign(cspReloadUrl(window.location.pathname, window.location.search, strict));
  };
  const knob = mode === "strict" ? "translate-x-5" : mode === "unknown" ? "translate-x-3" : "translate-x-0.5";
  return (
    <div className="mt-4">
      <div className="flex items-center justify-between gap-4">
        <div>
          <div className="font-medium">Strict Content Security Policy</div>
          <div className="text-sm text-muted-foreground">Reduces risk of XSS; applies after refresh</div>
        </div>
        {mode === null ? (
          <span className="text-sm text-muted-foreground">Loading…</span>
        ) : (
          <div className="flex shrink-0 items-center gap-2">
            {mode === "unknown" && (
              <span className="text-sm text-muted-foreground" data-testid="csp-unknown">
                unknown
              </span>
            )}
            <button
              type="button"
              role="switch"
              aria-checked={mode === "strict"}
              aria-label="Strict Content Security Policy"
              data-state={mode}
              className={`h-6 w-11 rounded-full ${mode === "strict" ? "bg-primary" : "bg-muted"} ${mode === "unknown" ? "border border-dashed border-muted-foreground" : ""}`}
              onClick={() => void toggle()}
            >
              <span className={`block h-5 w-5 rounded-full bg-white transition ${knob} ${mode === "unknown" ? "opacity-50" : ""}`} />
            </button>
          </div>
        )}
      </div>
      {readError !== null && (
        <CspProblem
          testId="csp-read-error"
          text={readError}
          note="Turning the switch saves a new settings file; an unreadable file in its place is kept beside it, its name ending in .bad."
        />
      )}
      {saveError !== null && <CspProblem testId="csp-save-error" text={saveError} />}
    </div>
  );
}

function SideColumn() {
  const organizations = useLumbraStore((s) => s.organizations);
  const currentId = useLumbraStore((s) => s.currentOrganizationId);
  const org = organizations.find((o) => o.id === currentId) ?? organizations[0];
  return (
    <aside className="hidden w-64 shrink-0 space-y-4 xl:block" aria-label="Support & Links">
      <div className="card p-4">
        <h2 className="mb-2 font-semibold">Support &amp; Links</h2>
        <ul className="space-y-1 text-sm">
          {SUPPORT_LINKS.map(([label, url]) => (
            <li key={label}>
              <a href={url} target="_blank" rel="noopener noreferrer" className="hover:underline">
                {label}
              </a>
            </li>
          ))}
        </ul>
      </div>
      {org?.plan === "free" && (
        <div className="card p-4">
          <h3 className="font-semibold">Vantrel Pro</h3>
          <p className="text-sm text-muted-foreground">Upgrade for advanced features and priority support.</p>
          <a href={UPGRADE_URL} target="_blank" rel="noopener noreferrer" className="btn btn-primary mt-2">
            Upgrade Now
          </a>
        </div>
      )}
    </aside>
  );
}

export function SettingsScreen() {
  const { theme, setTheme } = useTheme();
  const [ready, setReady] = useState(false);
  const [desktop, setDesktop] = useState(false);
  const [port, setPort] = useState(3000);
  const [platform, setPlatform] = useState("Linux");
  // The version the program was built with; outside the desktop app there is none to show.
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    trackPageView("Settings");
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the shell, port and platform are read after mount, so the first render matches the prerendered page
    setReady(true);
    setDesktop(isDesktopApp());
    setPort(pagePort(window.location.port));
    setPlatform(platformName(navigator.platform ?? ""));
    if (isDesktopApp()) {
      invoke<number>("get_lumbra_port").then(
        (p) => typeof p === "number" && setPort(p),
        (error) => console.error("Failed to get the port:", error),
      );
      invoke<string>("get_app_version").then(
        (v) => typeof v === "string" && v !== "" && setVersion(v),
        (error) => console.error("Failed to get the version:", error),
      );
    }
  }, []);

  const [confirmClear, setConfirmClear] = useState(false);
  const [clearing, setClearing] = useState(false);
  const clearAll = () => {
    setClearing(true);
    void clearAllData({
      ...openTabs,
      storages: () => [localStorage, sessionStorage],
      reload: () => window.location.reload(),
    });
  };

  if (!ready) return <div className="p-8 text-muted-foreground">Loading settings...</div>;
  return (
    <div className="h-screen overflow-y-auto" data-screen="/settings">
      <header className="sticky top-0 z-10 border-b border-border bg-background px-8 py-4">
        <h1 className="text-sm font-semibold tracking-widest">SETTINGS</h1>
      </header>
      <div className="flex gap-6 p-8">
        <div className="min-w-0 flex-1 space-y-6">
          <Section title="General Settings" subtitle="Application information and configuration">
            <div className="flex items-center gap-2">
              <span className="text-xl font-semibold">Quillory</span>
              {version !== null && (
                <span className="rounded bg-muted px-2 text-xs" data-testid="app-version">
                  v{version}
                </span>
              )}
              <span className="rounded bg-muted px-2 text-xs">Desktop App</span>
            </div>
            <p className="mt-2 text-sm text-muted-foreground">
              Quillory is an AI-powered development environment for Model Context Protocol (MCP) servers.
            </p>
            <p className="text-sm text-muted-foreground">This build runs on Linux desktops.</p>
            <div className="mt-4 flex items-center justify-between">
              <div className="font-medium">Appearance</div>
              <div className="flex gap-2">
                {(["light", "dark"] as const).map((name) => (
                  <button
                    key={name}
                    type="button"
                    aria-pressed={theme === name}
                    className={`btn ${theme === name ? "btn-primary" : "btn-ghost"}`}
                    onClick={() => setTheme(name)}
                  >
                    {name === "light" ? "Light" : "Dark"}
                  </button>
                ))}
              </div>
            </div>
            {desktop && <CspSwitch />}
          </Section>
          <Section title="Runtime Configuration" subtitle="Server ports and communication protocols">
            <Fact title="Lumbra Port" subtitle="Current UI server port" value={String(port)} />
            <Fact title="MCP Transport" subtitle="Communication protocol" value="STDIO" />
            <Fact title="Platform" subtitle="Operating system" value={platform} />
          </Section>
          <Section title="Data & Storage" subtitle="Manage local application data">
            <div className="flex items-center justify-between">
              <div className="text-sm text-muted-foreground">Permanently delete all local caches and settings</div>
              <button type="button" className="btn btn-ghost text-red-500" onClick={() => setConfirmClear(true)}>
                Clear All Data
              </button>
            </div>
            {confirmClear && (
              <ConfirmDialog
                title="Clear All Data"
                message={CLEAR_ALL_QUESTION}
                confirmLabel={clearing ? "Clearing..." : "Clear All Data"}
                busy={clearing}
                onConfirm={clearAll}
                onCancel={() => setConfirmClear(false)}
              />
            )}
          </Section>
          <VoiceSection />
          <ModelSection />
          <PingSection />
        </div>
        <SideColumn />
      </div>
    </div>
  );
}
