import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useProjectStore } from "@/stores/projects";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { createCallbackHandler } from "../OAuthCallbackHandler";
import { finishInBrowser, type FinishDeps } from "@/clients/auth/finish";
import { authorizeAction, registerAction } from "@/clients/auth/card-actions";
import { readPending, saveFlowContext, takeFinished, writePending } from "@/clients/auth/pending";
import type { OAuthRecord } from "@/clients/auth/flow";
import { useSignInStore } from "../sign-in-store";

const TOKEN_URL = "http://127.0.0.1:9000/token";
const record = (extra: Partial<OAuthRecord> = {}): OAuthRecord => ({
  authServerUrl: "http://127.0.0.1:9000",
  resourceMetadata: { resource: "http://127.0.0.1:9001/mcp" },
  authServerMetadata: { authorization_endpoint: "http://127.0.0.1:9000/authorize", token_endpoint: TOKEN_URL },
  clientRegistration: { client_id: "client-1" },
  selectedScopes: [],
  currentToken: null,
  ...extra,
});

function addTab(oauthState: OAuthRecord | undefined = record()): string {
  const id = useProjectStore.getState().addTab({ name: "demo", path: "http://demo", connectionType: "http" });
  if (oauthState) useProjectStore.getState().updateTabAuth(id, { oauthState });
  return id;
}

const authOf = (id: string) => useProjectStore.getState().tabs.find((tab) => tab.id === id)?.auth;

describe("the desktop finisher", () => {
  let shell: FakeShell;
  let alerts: string[];
  let proxied: Array<Record<string, unknown>>;
  let tokenAnswer: { status: number; body: string };

  beforeEach(() => {
    sessionStorage.clear();
    localStorage.clear();
    useProjectStore.setState({ tabs: [], activeTabId: null, project: null });
    shell = installFakeShell();
    proxied = [];
    tokenAnswer = { status: 200, body: JSON.stringify({ access_token: "at-1", token_type: "Bearer" }) };
    shell.on("http_proxy", (args) => {
      proxied.push(args);
      return { ok: { status: tokenAnswer.status, headers: {}, body: tokenAnswer.body } };
    });
    alerts = [];
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => {
    shell.remove();
    vi.restoreAllMocks();
  });

  const handler = () => createCallbackHandler(undefined, (message) => alerts.push(message));

  it("exchanges the code through the pass-through and saves the token into the tab", async () => {
    const tab = addTab();
    writePending(tab, "state-1", "verifier-1", "quillory://oauth/callback");
    await handler()({ code: "code-1", state: "state-1" });
    expect(alerts).toEqual(["Authorization successful! Token saved to demo."]);
    expect(proxied).toHaveLength(1);
    expect(proxied[0]).toMatchObject({ url: TOKEN_URL, method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" } });
    expect(proxied[0].body).toBe(
      "grant_type=authorization_code&code=code-1&redirect_uri=quillory%3A%2F%2Foauth%2Fcallback&client_id=client-1&code_verifier=verifier-1",
    );
    expect(authOf(tab)?.jwtToken).toBe("at-1");
    expect(authOf(tab)?.oauthState?.currentToken).toEqual({ access_token: "at-1", token_type: "Bearer" });
    expect(readPending()).toEqual({ tabId: null, state: null, verifier: null, redirectUri: null });
  });

  it("sends the resource indicator and a confidential client's secret the way the issuer takes it", async () => {
    const tab = addTab(
      record({
        resource: "http://127.0.0.1:9001/mcp",
        clientRegistration: { client_id: "client-1", client_secret: "s3cret" },
        authServerMetadata: { token_endpoint: TOKEN_URL, token_endpoint_auth_methods_supported: ["client_secret_basic"] },
      }),
    );
    writePending(tab, "state-1", "verifier-1", "quillory://oauth/callback");
    await handler()({ code: "code-1", state: "state-1" });
    expect(proxied[0].headers).toEqual({
      "Content-Type": "application/x-www-form-urlencoded",
      Authorization: `Basic ${btoa("client-1:s3cret")}`,
    });
    const form = new URLSearchParams(String(proxied[0].body));
    expect(form.get("client_secret")).toBeNull();
    expect(form.get("resource")).toBe("http://127.0.0.1:9001/mcp");
  });

  it("puts the outcome on the tab's card and connects the signed-in server again with its token", async () => {
    const connects: Array<Record<string, unknown>> = [];
    shell.on("mcp_connect_http", (args) => {
      connects.push(args);
      return { ok: { connectionId: "http_1", transport: "streamable", result: { result: {} } } };
    });
    shell.on("mcp_http_send", () => ({ ok: { jsonrpc: "2.0", id: null, result: {} } }));
    const tab = useProjectStore.getState().addTab({ name: "demo", path: "http://demo/mcp", url: "http://demo/mcp", connectionType: "http" });
    useProjectStore.getState().updateTabAuth(tab, { oauthState: record() });
    writePending(tab, "state-1", "verifier-1", "quillory://oauth/callback");
    await createCallbackHandler()({ code: "code-1", state: "state-1" });
    expect(useSignInStore.getState().outcomes[tab]).toBe("✓ Authorization successful! Token saved to demo.");
    await vi.waitFor(() => expect(connects).toHaveLength(1));
    expect(connects[0]).toMatchObject({ url: "http://demo/mcp", headers: { Authorization: "Bearer at-1" } });
  });

  it("handles one callback once, whichever roads it takes", async () => {
    const handle = handler();
    const callback = { error: "access_denied", code: null, state: null };
    await Promise.all([handle(callback), handle({ ...callback }), handle({ ...callback })]);
    expect(alerts).toEqual(["OAuth error: access_denied"]);
  });

  it("finishes callbacks one at a time, in the order they came", async () => {
    const handle = handler();
    writePending(addTab(), "state-1", "verifier-1", "quillory://oauth/callback");
    // The first waits for its token exchange; the second needs none.
    await Promise.all([handle({ code: "code-1", state: "state-1" }), handle({ error: "access_denied", code: null, state: "s2" })]);
    expect(alerts).toEqual(["Authorization successful! Token saved to demo.", "OAuth error: access_denied"]);
  });

  it.each([
    ["a state that differs", () => addTab(), { code: "c", state: "other" }, "Invalid state parameter. Please try again."],
    ["no code", () => addTab(), { state: "state-1" }, "Authorization code not received"],
    ["a closed tab", () => "tab_gone", { code: "c", state: "state-1" }, "Client ID not found. Please register again."],
    [
      "a registration error kept as the client",
      () => addTab(record({ clientRegistration: { error: "invalid_client_metadata" } })),
      { code: "c", state: "state-1" },
      "Client ID not found. Please register again.",
    ],
    [
      "a token endpoint that is not http",
      () => addTab(record({ authServerMetadata: { token_endpoint: "file:///etc/passwd" } })),
      { code: "c", state: "state-1" },
      "OAuth error: token_endpoint must be an http or https URL",
    ],
  ])("refuses %s and exchanges nothing", async (_name, makeTab, callback, alert) => {
    writePending(makeTab(), "state-1", "verifier-1", "quillory://oauth/callback");
    await handler()(callback);
    expect(alerts).toEqual([alert]);
    expect(proxied).toHaveLength(0);
  });

  it.each([
    [{ status: 400, body: JSON.stringify({ error: "invalid_grant" }) }, "Token exchange failed: invalid_grant"],
    [{ status: 500, body: "" }, "Token exchange failed: HTTP 500"],
    [{ status: 200, body: JSON.stringify({ error: "server_error" }) }, "Token exchange error: server_error"],
    [{ status: 200, body: "<html>" }, expect.stringMatching(/^OAuth error: /)],
  ])("reports a failed exchange (%j) and keeps the tab as it was", async (answer, alert) => {
    tokenAnswer = answer;
    const tab = addTab();
    writePending(tab, "state-1", "verifier-1", "quillory://oauth/callback");
    await handler()({ code: "c", state: "state-1" });
    expect(alerts).toEqual([alert]);
    expect(authOf(tab)?.jwtToken).toBeUndefined();
    expect(readPending().tabId).toBe(tab);
  });
});

describe("starting a sign-in", () => {
  beforeEach(() => {
    sessionStorage.clear();
    localStorage.clear();
  });

  const target = (r: OAuthRecord | null) => ({ tabId: "t1", projectPath: "http://demo", projectName: "demo", record: r });

  it("opens the checked URL in the desktop and parks the verifier in both storages", async () => {
    const opened: string[] = [];
    const result = await authorizeAction(target(record()), {
      redirectUri: "quillory://oauth/callback",
      desktop: true,
      openInBrowser: async (url) => void opened.push(url),
      navigate: () => {},
    });
    expect(result.status).toBe("OAuth flow started in browser");
    const url = new URL(opened[0]);
    const state = url.searchParams.get("state")!;
    expect(sessionStorage.getItem("oauth_state_t1")).toBe(state);
    expect(localStorage.getItem("oauth_state_t1")).toBe(state);
    expect(localStorage.getItem("oauth_code_verifier_t1")).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(url.searchParams.get("audience")).toBe("http://127.0.0.1:9001/mcp");
  });

  it("refuses an authorization endpoint that is not http and opens nothing", async () => {
    const opened: string[] = [];
    const bad = record({ authServerMetadata: { authorization_endpoint: "javascript:alert(1)", token_endpoint: TOKEN_URL } });
    const deps = { redirectUri: "r", desktop: false, openInBrowser: async () => {}, navigate: (url: string) => void opened.push(url) };
    expect((await authorizeAction(target(bad), deps)).status).toBe("Failed: authorization_endpoint must be an http or https URL");
    expect(opened).toEqual([]);
    expect(localStorage.getItem("oauth_tab_id")).toBeNull();
  });

  it("keeps a registration error as the client, and authorizing then reports the gap", async () => {
    const current = record({ clientRegistration: null, selectedScopes: [] });
    current.authServerMetadata = { ...current.authServerMetadata, registration_endpoint: "http://127.0.0.1:9000/register" };
    let sent: Record<string, unknown> = {};
    const result = await registerAction(current, "Ferrowyn Lumbra", "r", async (_url, metadata) => {
      sent = metadata;
      return { error: "invalid_client_metadata" };
    });
    expect(result.status).toBe("✓ Client registered!");
    expect(sent.scope).toBe("");
    expect(result.record?.clientRegistration).toEqual({ error: "invalid_client_metadata" });
    const deps = { redirectUri: "r", desktop: true, openInBrowser: async () => {}, navigate: () => {} };
    expect((await authorizeAction(target(result.record!), deps)).status).toBe("Configuration incomplete");
  });
});

describe("the browser callback page", () => {
  let posted: string[];
  const deps = (tabs: Record<string, OAuthRecord>, updates: unknown[] = []): FinishDeps & { origin: string } => ({
    findTab: (id) => (tabs[id] ? { id, name: "demo", auth: { oauthState: tabs[id] } } : undefined),
    updateTabAuth: (id, fields) => updates.push([id, fields]),
    post: async (_url, _headers, body) => {
      posted.push(body);
      return { status: 200, body: JSON.stringify({ access_token: "at-2" }) };
    },
    origin: "http://localhost:3000",
  });

  beforeEach(() => {
    sessionStorage.clear();
    localStorage.clear();
    posted = [];
  });

  it("finishes with the saved flow context after the page that started it has gone", async () => {
    writePending("t1", "s1", "v1", "http://localhost:3000/auth/callback");
    saveFlowContext("s1", {
      tabId: "t1",
      state: "s1",
      projectPath: "http://demo",
      projectName: "demo",
      record: record(),
      verifier: "v1",
      redirectUri: "http://localhost:3000/auth/callback",
    });
    expect(await finishInBrowser({ code: "c", state: "s1" }, deps({}))).toEqual({ ok: true });
    expect(posted[0]).toContain("code_verifier=v1");
    expect(takeFinished("http://demo")?.record.currentToken).toEqual({ access_token: "at-2" });
  });

  it.each([
    ["no pending sign-in", () => {}, { code: "c", state: "s1" }, "Project context lost. Please try authorization again from the Authentication page."],
    ["no tab and no context", () => writePending("t1", "s1", "v1", "r"), { code: "c", state: "s1" }, "Project not found. Please try again."],
    ["another state", () => writePending("t2", "s1", "v1", "r"), { code: "c", state: "s9" }, "Invalid state parameter. Possible CSRF attack."],
    ["an error answer", () => {}, { error: "access_denied", error_description: "User said no" }, "Authorization failed: User said no"],
  ])("fails on %s", async (_name, setUp, params, message) => {
    setUp();
    expect(await finishInBrowser(params, deps({ t2: record() }))).toEqual({ ok: false, message });
    expect(posted).toEqual([]);
  });
});
