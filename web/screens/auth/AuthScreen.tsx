"use client";

// The Authentication screen: per-project JWT, API key and OAuth 2.1 sign-in.
import { useEffect, useState } from "react";
import { trackPageView } from "@/clients/analytics";
import { useIsDesktopApp, useOAuthRedirectUri } from "@/native";
import { connectionTypeOf, useProjectStore, type ProjectTab } from "@/stores/projects";
import { pagePort } from "./card-view";
import { ProjectAuthCard } from "./ProjectAuthCard";

/**
 * The connected tabs (every tab with a path when none is connected), and
 * every HTTP tab besides, connected or not: a server that refuses the
 * connection until the user signs in is the one that most needs its card.
 * Failed tabs come first.
 */
export function shownTabs(tabs: ProjectTab[]): ProjectTab[] {
  const connected = tabs.filter((tab) => tab.isConnected);
  const base = connected.length > 0 ? connected : tabs.filter((tab) => Boolean(tab.project.path));
  const shown = tabs.filter((tab) => base.includes(tab) || connectionTypeOf(tab.project) === "http");
  const failed = (tab: ProjectTab) => (tab.connectionError ? 0 : 1);
  return [...shown].sort((a, b) => failed(a) - failed(b));
}

export function AuthScreen() {
  const tabs = useProjectStore((s) => s.tabs);
  const desktop = useIsDesktopApp();
  const redirectUri = useOAuthRedirectUri();
  const [port, setPort] = useState("3000");
  useEffect(() => {
    trackPageView("/auth");
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the page's port is read after mount, so the first render matches the prerendered page
    setPort(pagePort(window.location));
  }, []);
  const projects = shownTabs(tabs);

  return (
    <div className="space-y-6 p-6" data-screen="/auth" data-testid="auth-screen">
      <header className="flex flex-wrap items-start gap-4">
        <div className="min-w-0 flex-1">
          <h1 className="text-2xl font-bold">Authentication</h1>
          <p className="text-sm text-muted-foreground">
            Manage per-project security credentials, JWT tokens, and OAuth 2.1 identity providers.
          </p>
        </div>
        <span className="badge badge-secondary">Lumbra Port {port}</span>
        <span className="text-xs text-muted-foreground">System Secure</span>
      </header>

      <section className="space-y-3">
        <div className="flex items-center gap-2">
          <h2 className="text-lg font-semibold">Project Identity Management</h2>
          {projects.length > 0 ? <span className="badge badge-secondary">{projects.length} PROJECTS FOUND</span> : null}
        </div>
        {projects.length === 0 ? (
          <div className="card text-center">
            <p className="font-semibold">No Active Projects</p>
            <p className="text-sm text-muted-foreground">
              Connect to a Ferrowyn project to configure its unique authentication gateway and secure endpoints.
            </p>
          </div>
        ) : (
          projects.map((tab) => <ProjectAuthCard key={tab.id} tab={tab} redirectUri={redirectUri} />)
        )}
      </section>

      <section className="grid gap-3 sm:grid-cols-2">
        <div className="card">
          <p className="font-semibold">OAuth 2.1 Ready</p>
          <p className="text-sm text-muted-foreground">
            Lumbra fully supports PKCE-hardened OAuth 2.1 flows. Configure your client redirect URI in your IDP settings:{" "}
            <code data-testid="redirect-uri">{redirectUri}</code>
            {desktop ? " (desktop app)" : " (web)"}.
          </p>
        </div>
        <div className="card">
          <p className="font-semibold">Secure Storage</p>
          <p className="text-sm text-muted-foreground" data-testid="storage-note">
            Sign-in tokens, API keys and headers you give a server are kept in Quillory&apos;s data folder, readable only by your
            user account, and are sent only to that server&apos;s origin.
          </p>
        </div>
      </section>
    </div>
  );
}
