// Finishing a sign-in: the checks of the returned answer, the code exchange
// and saving the token into the tab.
import type { OAuthCallbackPayload } from "@/native";
import type { TabAuth } from "@/project-records/types";
import {
  browserTokenForm,
  checkedEndpoint,
  desktopTokenForm,
  errorMessage,
  oauthRecordOf,
  tokenFailureText,
  tokenHeaders,
  tokenRequestOf,
  type OAuthRecord,
  type TokenAnswer,
} from "./flow";
import { clearPending, parkFinished, readPending, takeFlowContext } from "./pending";

export const DESKTOP_LOG = "[Global OAuth Handler]";
export const SIGNED_IN = "Authorization successful! Token saved to ";

export interface FinishTab {
  id: string;
  name?: string;
  path?: string;
  auth: TabAuth;
}

export interface FinishDeps {
  findTab: (id: string) => FinishTab | undefined;
  updateTabAuth: (id: string, fields: Partial<TabAuth>) => void;
  /** POSTs a form and answers the status, status text and body. */
  post: (url: string, headers: Record<string, string>, body: string) => Promise<{ status: number; statusText?: string; body: string }>;
}

const parseAnswer = (body: string): TokenAnswer => (body.trim() === "" ? {} : (JSON.parse(body) as TokenAnswer));

function saveToken(deps: FinishDeps, tabId: string, record: OAuthRecord, token: TokenAnswer & { access_token: string }) {
  deps.updateTabAuth(tabId, { jwtToken: token.access_token, oauthState: { ...record, currentToken: token } });
}

/** The desktop finisher: every outcome is one alert text. */
export async function finishInDesktop(
  callback: OAuthCallbackPayload,
  deps: FinishDeps & { defaultRedirectUri: string },
): Promise<string> {
  try {
    if (callback.error) return `OAuth error: ${callback.error_description || callback.error}`;
    if (!callback.code) return "Authorization code not received";
    const pending = readPending();
    const tabId = pending.tabId;
    if (!tabId || !callback.state || callback.state !== pending.state) return "Invalid state parameter. Please try again.";
    if (!pending.verifier) return "Code verifier not found. Please try again.";
    const tab = deps.findTab(tabId);
    const record = oauthRecordOf(tab?.auth.oauthState);
    const clientId = record?.clientRegistration?.client_id;
    if (!tab || !record || !clientId) return "Client ID not found. Please register again.";
    const endpoint = record.authServerMetadata?.token_endpoint;
    if (!endpoint) return "Token endpoint not found in server metadata";
    const tokenUrl = checkedEndpoint(endpoint, "token_endpoint");
    console.log(`${DESKTOP_LOG} Exchanging the authorization code for ${tab.name ?? "project"}`);
    const request = tokenRequestOf(record, {
      code: callback.code,
      redirectUri: pending.redirectUri || deps.defaultRedirectUri,
      codeVerifier: pending.verifier,
    });
    const response = await deps.post(tokenUrl, tokenHeaders(request), desktopTokenForm(request));
    if (response.status >= 400) {
      return `Token exchange failed: ${tokenFailureText(parseAnswer(response.body), `HTTP ${response.status}`)}`;
    }
    const token = parseAnswer(response.body);
    if (!token.access_token) return `Token exchange error: ${tokenFailureText(token, "Access token not received")}`;
    clearPending(tabId);
    saveToken(deps, tabId, record, token as TokenAnswer & { access_token: string });
    console.log(`${DESKTOP_LOG} Token saved for ${tab.name ?? "project"}`);
    return `${SIGNED_IN}${tab.name || "project"}.`;
  } catch (error) {
    return `OAuth error: ${errorMessage(error, "Unknown error occurred")}`;
  }
}

export type BrowserOutcome = { ok: true } | { ok: false; message: string };

/**
 * The callback page's finisher. The live tab is used when the page kept it;
 * otherwise the flow context saved when the request started stands in, and
 * the token waits for the project's tab to appear again.
 */
export async function finishInBrowser(
  params: OAuthCallbackPayload,
  deps: FinishDeps & { origin: string },
  onExchange: () => void = () => {},
): Promise<BrowserOutcome> {
  const fail = (message: string): BrowserOutcome => ({ ok: false, message });
  try {
    if (params.error) return fail(`Authorization failed: ${params.error_description || params.error}`);
    const pending = readPending();
    const context = takeFlowContext(params.state ?? null);
    const tabId = pending.tabId ?? context?.tabId ?? null;
    if (!tabId) return fail("Project context lost. Please try authorization again from the Authentication page.");
    const tab = deps.findTab(tabId);
    const fromContext = !tab && context?.tabId === tabId ? context : null;
    if (!tab && !fromContext) return fail("Project not found. Please try again.");
    const record = tab ? oauthRecordOf(tab.auth.oauthState) : fromContext!.record;
    if (!record) return fail("OAuth configuration not found for this project.");
    const expectedState = pending.state ?? fromContext?.state;
    if (!params.state || params.state !== expectedState) return fail("Invalid state parameter. Possible CSRF attack.");
    if (!params.code) return fail("Authorization code not received");
    const verifier = pending.verifier ?? fromContext?.verifier;
    if (!verifier) return fail("Code verifier not found. Please try again.");
    const clientId = record.clientRegistration?.client_id;
    if (!clientId) return fail("Client ID not found. Please register again.");
    const endpoint = record.authServerMetadata?.token_endpoint;
    if (!endpoint) return fail("Token endpoint not found in server metadata");
    const tokenUrl = checkedEndpoint(endpoint, "token_endpoint");
    onExchange();
    const request = tokenRequestOf(record, {
      code: params.code,
      redirectUri: pending.redirectUri || fromContext?.redirectUri || `${deps.origin}/auth/callback`,
      codeVerifier: verifier,
    });
    const response = await deps.post(tokenUrl, tokenHeaders(request), browserTokenForm(request));
    if (response.status < 200 || response.status >= 300) {
      let body: TokenAnswer = {};
      try {
        body = parseAnswer(response.body);
      } catch {
        // The status text stands in for a body that is not JSON.
      }
      return fail(`Token exchange failed: ${tokenFailureText(body, response.statusText || `HTTP ${response.status}`)}`);
    }
    const token = parseAnswer(response.body);
    if (!token.access_token) return fail("Access token not received");
    const saved = token as TokenAnswer & { access_token: string };
    if (tab) saveToken(deps, tabId, record, saved);
    else parkFinished(fromContext!.projectPath, { record: { ...record, currentToken: saved } });
    clearPending(tabId);
    return { ok: true };
  } catch (error) {
    return fail(`Error: ${errorMessage(error, "Unknown error occurred")}`);
  }
}
