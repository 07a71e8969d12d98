// A pending sign-in in browser storage: written to both storages, read from
// the per-window one first.
import type { OAuthRecord } from "./flow";

export const TAB_ID_KEY = "oauth_tab_id";
export const REDIRECT_URI_KEY = "oauth_redirect_uri";
export const verifierKey = (tabId: string) => `oauth_code_verifier_${tabId}`;
export const stateKey = (tabId: string) => `oauth_state_${tabId}`;
const CONTEXT_PREFIX = "oauth_flow_";
const FINISHED_PREFIX = "oauth_finished_";

function each(action: (storage: Storage) => void): void {
  for (const storage of [globalThis.sessionStorage, globalThis.localStorage]) {
    try {
      if (storage) action(storage);
    } catch {
      // A storage the page may not use holds nothing.
    }
  }
}

function read(key: string): string | null {
  for (const storage of [globalThis.sessionStorage, globalThis.localStorage]) {
    try {
      const value = storage?.getItem(key);
      if (value !== null && value !== undefined) return value;
    } catch {
      // Try the next storage.
    }
  }
  return null;
}

export interface PendingSignIn {
  tabId: string | null;
  state: string | null;
  verifier: string | null;
  redirectUri: string | null;
}

export function writePending(tabId: string, state: string, verifier: string, redirectUri: string): void {
  each((s) => {
    s.setItem(verifierKey(tabId), verifier);
    s.setItem(stateKey(tabId), state);
    s.setItem(TAB_ID_KEY, tabId);
    s.setItem(REDIRECT_URI_KEY, redirectUri);
  });
}

export function readPending(): PendingSignIn {
  const tabId = read(TAB_ID_KEY);
  return {
    tabId,
    state: tabId ? read(stateKey(tabId)) : null,
    verifier: tabId ? read(verifierKey(tabId)) : null,
    redirectUri: read(REDIRECT_URI_KEY),
  };
}

export function clearPending(tabId: string | null): void {
  each((s) => {
    s.removeItem(TAB_ID_KEY);
    s.removeItem(REDIRECT_URI_KEY);
    if (tabId) {
      s.removeItem(verifierKey(tabId));
      s.removeItem(stateKey(tabId));
    }
  });
}

/**
 * What the browser callback page needs when the page that started the
 * sign-in has gone (its tabs live in memory only): kept per window, keyed by
 * the request's state so one flow cannot finish another.
 */
export interface FlowContext {
  tabId: string;
  state: string;
  projectPath: string;
  projectName: string;
  record: OAuthRecord;
  verifier: string;
  redirectUri: string;
}

export function saveFlowContext(state: string, context: FlowContext): void {
  try {
    sessionStorage.setItem(CONTEXT_PREFIX + state, JSON.stringify(context));
  } catch {
    // Without session storage the callback needs the live tab.
  }
}

export function takeFlowContext(state: string | null): FlowContext | null {
  if (!state) return null;
  try {
    const text = sessionStorage.getItem(CONTEXT_PREFIX + state);
    if (text === null) return null;
    sessionStorage.removeItem(CONTEXT_PREFIX + state);
    const context = JSON.parse(text) as FlowContext;
    return typeof context?.tabId === "string" && typeof context.projectPath === "string" ? context : null;
  } catch {
    return null;
  }
}

/** A sign-in finished while its project had no tab, kept until a tab for the project appears. */
export interface FinishedSignIn {
  record: OAuthRecord;
}

export function parkFinished(projectPath: string, finished: FinishedSignIn): void {
  try {
    sessionStorage.setItem(FINISHED_PREFIX + projectPath, JSON.stringify(finished));
  } catch {
    // Nothing to keep it in.
  }
}

export function takeFinished(projectPath: string): FinishedSignIn | null {
  try {
    const text = sessionStorage.getItem(FINISHED_PREFIX + projectPath);
    if (text === null) return null;
    sessionStorage.removeItem(FINISHED_PREFIX + projectPath);
    return JSON.parse(text) as FinishedSignIn;
  } catch {
    return null;
  }
}
