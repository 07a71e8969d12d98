"use client";

import { useEffect, useState } from "react";
import { trackEvent } from "@/clients/analytics";
import { api } from "@/clients/mcp";
import { openInBrowser, useIsDesktopApp } from "@/native";
import { connectionTypeOf, useProjectStore, type ProjectTab } from "@/stores/projects";
import { authorizeAction, discoverAction, manualClientAction, registerAction, type ActionResult } from "@/clients/auth/card-actions";
import { cardView, statusIsSuccess } from "./card-view";
import { challengeOf } from "@/clients/auth/challenge";
import { discoverFromDetected, type DetectedDiscovery, type DiscoveryTarget } from "@/clients/auth/discovery";
import { DEFAULT_CLIENT_NAME, DEFAULT_DISCOVERY_URL, errorMessage, oauthRecordOf } from "@/clients/auth/flow";
import { useSignInStore } from "./sign-in-store";

/** The server the card signs in to: an HTTP tab's own URL, and the challenge of its last refusal. */
function discoveryTarget(tab: ProjectTab): DiscoveryTarget {
  const serverUrl = connectionTypeOf(tab.project) === "http" ? tab.project.url : undefined;
  return { ...(serverUrl ? { serverUrl } : {}), challenge: challengeOf(tab.connectionError) };
}

const fetchDocument = (url: string, kind: "resource" | "auth-server") => api.discoverAuth(url, kind);

function SecretField({
  label,
  placeholder,
  isSet,
  onSet,
  onRemove,
  testId,
}: {
  label: string;
  placeholder: string;
  isSet: boolean;
  onSet: (value: string) => void;
  onRemove: () => void;
  testId: string;
}) {
  const [value, setValue] = useState("");
  return (
    <div className="space-y-1" data-testid={testId}>
      <p className="text-xs font-semibold uppercase text-muted-foreground">{label}</p>
      <div className="flex gap-2">
        <input
          type="password"
          className="input flex-1"
          placeholder={isSet ? "••••••••••••••••" : placeholder}
          value={value}
          onChange={(event) => setValue(event.target.value)}
        />
        <button
          type="button"
          className="btn btn-primary"
          disabled={value.trim() === ""}
          onClick={() => {
            onSet(value.trim());
            setValue("");
          }}
        >
          SET
        </button>
        {isSet ? (
          <button type="button" className="btn btn-secondary" aria-label={`Remove ${label}`} onClick={onRemove}>
            Remove
          </button>
        ) : null}
      </div>
    </div>
  );
}

export function ProjectAuthCard({ tab, redirectUri }: { tab: ProjectTab; redirectUri: string }) {
  const desktop = useIsDesktopApp();
  const updateTabAuth = useProjectStore((s) => s.updateTabAuth);
  const focused = useSignInStore((s) => s.focusTabId === tab.id);
  const outcome = useSignInStore((s) => s.outcomes[tab.id]);
  const [open, setOpen] = useState(focused || outcome !== undefined);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState(outcome ?? "");
  const detected = tab.auth.oauthDiscovery as DetectedDiscovery | undefined;
  const target = discoveryTarget(tab);
  const [baseUrl, setBaseUrl] = useState(
    target.serverUrl ?? (detected?.port ? `http://localhost:${detected.port}` : DEFAULT_DISCOVERY_URL),
  );
  const [clientId, setClientId] = useState("");
  const [clientSecret, setClientSecret] = useState("");

  // A sign-in finished in the browser reports here, and its line stays until the
  // card's next action: connecting with the new token rebuilds the screen, and
  // the rebuilt card opens on it again. Another screen may ask for this card.
  useEffect(() => {
    if (outcome === undefined) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a sign-in answer from the store becomes the card's line, which its own actions also write
    setStatus(outcome);
  }, [outcome]);
  useEffect(() => {
    if (!focused) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- another screen's request to open this card is taken here and cleared in the store
    setOpen(true);
    useSignInStore.getState().focus(null);
  }, [focused]);
  const [clientName, setClientName] = useState(DEFAULT_CLIENT_NAME);
  const view = cardView(tab.auth);
  const record = oauthRecordOf(tab.auth.oauthState);
  const name = tab.project.name || "Unknown Project";

  const run = async (action: () => Promise<ActionResult>, clearFirst = false) => {
    setBusy(true);
    useSignInStore.getState().clearOutcome(tab.id);
    if (clearFirst) setStatus("");
    try {
      const result = await action();
      if (result.record) updateTabAuth(tab.id, { oauthState: result.record });
      setStatus(result.status);
      return result;
    } finally {
      setBusy(false);
    }
  };

  const discover = () =>
    run(async () => {
      const result = await discoverAction(baseUrl, fetchDocument, discoveryTarget(tab));
      if (result.record) trackEvent("auth_oauth_discovery_completed", { project: name });
      return result;
    }, true);

  const discoverDetected = () =>
    run(async () => {
      try {
        const found = await discoverFromDetected(detected ?? {}, fetchDocument);
        trackEvent("auth_oauth_discovery_completed", { project: name });
        return { status: "✓ Discovery successful!", record: found };
      } catch (error) {
        return { status: `Discovery failed: ${errorMessage(error)}` };
      }
    }, true);

  const authorize = () =>
    run(() =>
      authorizeAction(
        { tabId: tab.id, projectPath: tab.project.path, projectName: name, record },
        { redirectUri, desktop, openInBrowser, navigate: (url) => window.location.assign(url) },
      ),
    );

  return (
    <div className="card" data-testid="project-auth-card">
      <button type="button" className="flex w-full items-center gap-2 text-left" onClick={() => setOpen(!open)}>
        <div className="min-w-0">
          <p className="font-semibold">{name}</p>
          <p className="truncate text-xs text-muted-foreground">{tab.project.path || "No path"}</p>
        </div>
        <span className="ml-auto flex gap-1">
          {view.badges.map((badge) => (
            <span key={badge} className="badge badge-secondary">
              {badge}
            </span>
          ))}
          {view.actionRequired ? <span className="badge badge-warning animate-pulse">Action Required</span> : null}
        </span>
      </button>
      {open ? (
        <div className="mt-3 space-y-4">
          <SecretField
            label="JWT Bearer Token"
            placeholder="Paste token..."
            isSet={Boolean(tab.auth.jwtToken)}
            onSet={(value) => updateTabAuth(tab.id, { jwtToken: value })}
            onRemove={() => updateTabAuth(tab.id, { jwtToken: undefined })}
            testId="jwt-field"
          />
          <SecretField
            label="Static API Key"
            placeholder="Enter key..."
            isSet={Boolean(tab.auth.apiKey)}
            onSet={(value) => updateTabAuth(tab.id, { apiKey: value })}
            onRemove={() => updateTabAuth(tab.id, { apiKey: undefined })}
            testId="api-key-field"
          />
          <div className="space-y-2" data-testid="oauth-section">
            <p className="text-xs font-semibold uppercase text-muted-foreground">
              OAuth 2.1 Configuration {view.signedIn ? <span className="badge badge-success">Active Authorized Session</span> : null}
            </p>
            {status ? (
              <p data-testid="oauth-status" className={statusIsSuccess(status) ? "text-sm text-success" : "text-sm text-error"}>
                {status}
              </p>
            ) : null}
            {view.stage === "discover" && !detected ? (
              <div className="flex gap-2">
                <input
                  className="input flex-1"
                  aria-label="Discovery URL"
                  placeholder="Discovery URL (e.g., http://localhost:3005)"
                  value={baseUrl}
                  onChange={(event) => setBaseUrl(event.target.value)}
                />
                <button type="button" className="btn btn-primary" disabled={busy || baseUrl === ""} onClick={() => void discover()}>
                  {busy ? "Finding..." : "Discover"}
                </button>
              </div>
            ) : null}
            {view.stage === "discover" && detected ? (
              <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void discoverDetected()}>
                {busy ? "Finding..." : "Discover Detected Server"}
              </button>
            ) : null}
            {view.stage === "client" ? (
              <div className="space-y-3">
                <div className="space-y-1">
                  <p className="text-sm font-medium">Option A: Manual client</p>
                  <div className="flex gap-2">
                    <input
                      className="input flex-1"
                      aria-label="Client ID"
                      placeholder="Client ID"
                      value={clientId}
                      onChange={(event) => setClientId(event.target.value)}
                    />
                    <button
                      type="button"
                      className="btn btn-secondary"
                      disabled={clientId.trim() === ""}
                      onClick={() => void run(async () => manualClientAction(record, baseUrl, clientId, redirectUri, clientSecret))}
                    >
                      Use Credentials
                    </button>
                  </div>
                  <input
                    type="password"
                    className="input w-full"
                    aria-label="Client Secret"
                    placeholder="Client Secret (optional)"
                    autoComplete="off"
                    value={clientSecret}
                    onChange={(event) => setClientSecret(event.target.value)}
                  />
                </div>
                {view.hasRegistrationEndpoint ? (
                  <div className="space-y-1">
                    <p className="text-sm font-medium">Option B: Dynamic Registration</p>
                    <div className="flex gap-2">
                      <input
                        className="input flex-1"
                        aria-label="Project Display Name"
                        placeholder="Project Display Name"
                        value={clientName}
                        onChange={(event) => setClientName(event.target.value)}
                      />
                      <button
                        type="button"
                        className="btn btn-primary"
                        disabled={busy || !record}
                        onClick={() =>
                          record && void run(() => registerAction(record, clientName, redirectUri, (url, m) => api.registerClient(url, m)))
                        }
                      >
                        {busy ? "Registering..." : "Register Client"}
                      </button>
                    </div>
                  </div>
                ) : null}
              </div>
            ) : null}
            {view.stage === "ready" ? (
              <div className="space-y-2">
                <p className="text-sm font-medium">Configuration Complete</p>
                <p className="text-xs text-muted-foreground">Client is configured and ready for authorization flow.</p>
                <div className="flex gap-2">
                  <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void authorize()}>
                    Authorize Session
                  </button>
                  <button
                    type="button"
                    className="btn btn-secondary"
                    onClick={() => {
                      updateTabAuth(tab.id, { oauthState: undefined, jwtToken: undefined });
                      useSignInStore.getState().clearOutcome(tab.id);
                      setStatus("");
                    }}
                  >
                    Reset
                  </button>
                </div>
              </div>
            ) : null}
          </div>
        </div>
      ) : null}
    </div>
  );
}
