// The card's OAuth actions as plain steps: each answers the status line and,
// when it changed, the tab's new OAuth record.
import {
  authorizationUrl,
  emptyRecord,
  errorMessage,
  registrationMetadata,
  scopesOf,
  type ClientRegistration,
  type OAuthRecord,
} from "./flow";
import { discoverFromBase, type DiscoveryTarget, type FetchDocument } from "./discovery";
import { codeChallengeOf, makeCodeVerifier, makeState } from "./pkce";
import { saveFlowContext, writePending } from "./pending";

export interface ActionResult {
  status: string;
  record?: OAuthRecord;
}

const DISCOVERY_FAILED = "Discovery failed: ";

/** The status line of a failed discovery, its prefix once even when the cause carries it too. */
export function discoveryFailure(error: unknown): string {
  let message = errorMessage(error);
  while (message.startsWith(DISCOVERY_FAILED)) message = message.slice(DISCOVERY_FAILED.length);
  return `${DISCOVERY_FAILED}${message || "Unknown error"}`;
}

export async function discoverAction(baseUrl: string, fetchDocument: FetchDocument, target: DiscoveryTarget = {}): Promise<ActionResult> {
  try {
    return { status: "✓ Discovery successful!", record: await discoverFromBase(baseUrl, fetchDocument, target) };
  } catch (error) {
    return { status: discoveryFailure(error) };
  }
}

export function manualClientAction(
  current: OAuthRecord | null,
  baseUrl: string,
  clientId: string,
  redirectUri: string,
  clientSecret = "",
): ActionResult {
  const base = current ?? emptyRecord(baseUrl);
  return {
    status: "✓ Credentials saved!",
    record: {
      ...base,
      authServerUrl: base.authServerUrl || baseUrl,
      resourceMetadata: base.resourceMetadata ?? null,
      authServerMetadata: base.authServerMetadata ?? null,
      selectedScopes: base.selectedScopes ?? [],
      currentToken: null,
      clientRegistration: {
        client_id: clientId.trim(),
        redirect_uris: [redirectUri],
        ...(clientSecret.trim() ? { client_secret: clientSecret.trim() } : {}),
      },
    },
  };
}

export async function registerAction(
  current: OAuthRecord,
  clientName: string,
  redirectUri: string,
  register: (url: string, metadata: Record<string, unknown>) => Promise<unknown>,
): Promise<ActionResult> {
  const endpoint = current.authServerMetadata?.registration_endpoint;
  if (typeof endpoint !== "string" || endpoint === "") return { status: "Dynamic registration not supported" };
  try {
    const answer = await register(endpoint, registrationMetadata(clientName, redirectUri, current.selectedScopes ?? []));
    // An error answer is kept as it came: authorizing then reports the missing client id.
    return { status: "✓ Client registered!", record: { ...current, clientRegistration: answer as ClientRegistration } };
  } catch (error) {
    return { status: `Registration failed: ${errorMessage(error)}` };
  }
}

export interface AuthorizeTarget {
  tabId: string;
  projectPath: string;
  projectName: string;
  record: OAuthRecord | null;
}

export interface AuthorizeDeps {
  redirectUri: string;
  desktop: boolean;
  openInBrowser: (url: string) => Promise<void>;
  navigate: (url: string) => void;
}

export async function authorizeAction(target: AuthorizeTarget, deps: AuthorizeDeps): Promise<ActionResult> {
  const record = target.record;
  const clientId = record?.clientRegistration?.client_id;
  const endpoint = record?.authServerMetadata?.authorization_endpoint;
  if (!record || typeof clientId !== "string" || !clientId || !endpoint) return { status: "Configuration incomplete" };
  try {
    const verifier = makeCodeVerifier();
    const state = makeState();
    const url = authorizationUrl({
      authorizationEndpoint: String(endpoint),
      clientId,
      redirectUri: deps.redirectUri,
      scopes: record.selectedScopes ?? [],
      state,
      codeChallenge: await codeChallengeOf(verifier),
      audience: typeof record.resourceMetadata?.resource === "string" ? record.resourceMetadata.resource : undefined,
      resource: typeof record.resource === "string" ? record.resource : undefined,
      issuerScopes: scopesOf(record.authServerMetadata),
    });
    writePending(target.tabId, state, verifier, deps.redirectUri);
    if (deps.desktop) {
      await deps.openInBrowser(url);
      return { status: "OAuth flow started in browser" };
    }
    saveFlowContext(state, {
      tabId: target.tabId,
      state,
      projectPath: target.projectPath,
      projectName: target.projectName,
      record,
      verifier,
      redirectUri: deps.redirectUri,
    });
    deps.navigate(url);
    return { status: "" };
  } catch (error) {
    return { status: `Failed: ${errorMessage(error)}` };
  }
}
