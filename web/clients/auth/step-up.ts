// A request refused with insufficient_scope (RFC 6750) signs the project in
// again with the scopes the server named, then the request runs once more.
import { isDesktopApp } from "@/native";
import type { ProjectTab } from "@/project-records/types";
import { authorizeAction } from "./card-actions";
import { stepUpScopes } from "./challenge";
import { oauthRecordOf, type OAuthRecord } from "./flow";

/** How long the new sign-in may take in the browser before the request fails as it came. */
export const STEP_UP_WAIT_MS = 300_000;

export interface StepUpDeps {
  tabs: () => ProjectTab[];
  updateRecord: (tabId: string, record: OAuthRecord) => void;
  /** Calls back on every change of the tabs; answers the unsubscribe. */
  subscribe: (listener: () => void) => () => void;
  /** Calls back with every sign-in outcome reported for a tab; answers the unsubscribe. */
  onOutcome: (listener: (tabId: string, message: string) => void) => () => void;
  redirectUri: () => string;
  openInBrowser: (url: string) => Promise<void>;
  waitMs?: number;
}

const tokenOf = (tab: ProjectTab | undefined) => oauthRecordOf(tab?.auth.oauthState)?.currentToken?.access_token;

export function createStepUp(deps: StepUpDeps): (key: string, error: unknown) => Promise<boolean> {
  // Requests refused together share one sign-in.
  const running = new Map<string, Promise<boolean>>();

  async function run(key: string, scopes: string[]): Promise<boolean> {
    const tab = deps.tabs().find((candidate) => candidate.project.path === key);
    const record = oauthRecordOf(tab?.auth.oauthState);
    if (!tab || !record?.clientRegistration?.client_id) return false;
    const wanted = [...new Set([...(record.selectedScopes ?? []), ...scopes])];
    const asked = { ...record, selectedScopes: wanted };
    deps.updateRecord(tab.id, asked);
    const before = tokenOf(tab);
    console.log(`[Global OAuth Handler] ${tab.project.name} asks for more scopes: signing in again`);
    const started = await authorizeAction(
      { tabId: tab.id, projectPath: key, projectName: tab.project.name, record: asked },
      { redirectUri: deps.redirectUri(), desktop: true, openInBrowser: deps.openInBrowser, navigate: () => {} },
    );
    if (started.status !== "OAuth flow started in browser") return false;
    // Done once a new token is saved and the tab is connected again with it.
    return new Promise<boolean>((resolve) => {
      let stop = () => {};
      let stopOutcomes = () => {};
      const timer = setTimeout(() => finish(false), deps.waitMs ?? STEP_UP_WAIT_MS);
      function finish(ok: boolean) {
        clearTimeout(timer);
        stop();
        stopOutcomes();
        resolve(ok);
      }
      // A refused or failed sign-in ends the wait at once: the request fails as it came.
      stopOutcomes = deps.onOutcome((tabId, message) => {
        if (tabId === tab!.id && !message.startsWith("✓")) finish(false);
      });
      // The old connection stays up until the new one is being made: only a
      // connect begun after the new token counts.
      let reconnecting = false;
      stop = deps.subscribe(() => {
        const now = deps.tabs().find((candidate) => candidate.id === tab!.id);
        if (!now) return finish(false);
        const renewed = Boolean(tokenOf(now)) && tokenOf(now) !== before;
        if (renewed && now.isConnecting) reconnecting = true;
        else if (reconnecting && now.isConnected) finish(true);
        else if (reconnecting && now.connectionError) finish(false);
      });
    });
  }

  return (key, error) => {
    const scopes = stepUpScopes(error);
    // A plain browser cannot take the answer back while the request waits.
    if (scopes === null || !isDesktopApp()) return Promise.resolve(false);
    const current = running.get(key);
    if (current) return current;
    const started = run(key, scopes).finally(() => running.delete(key));
    running.set(key, started);
    return started;
  };
}
