import { beforeEach, describe, expect, test, vi } from "vitest";
import { useStandIn } from "@/test-support/stand-in";

vi.mock("@/clients/analytics/analytics", () => ({ identifyUser: vi.fn() }));

import { identifyUser } from "@/clients/analytics/analytics";
import { initialFields, resetVantrelAuth, useLumbraStore, type LumbraStore } from "../lumbra-store";
import { DEFAULT_CLOUD_API_URL, DEFAULT_CLOUD_LOGIN_URL, DEFAULT_GATEWAY_URL } from "@/config/build-settings";
import { AVAILABLE_MODELS, DEFAULT_MODEL } from "../model-catalogue";

const store = () => useLumbraStore.getState();
const user = { id: "u", email: "u@example.test", firstName: "U", lastName: "V", organizations: ["o1"] };

function reset() {
  localStorage.clear();
  useLumbraStore.setState(initialFields());
  vi.mocked(identifyUser).mockClear();
}
beforeEach(reset);

describe("setters and their storage effects", () => {
  type Case = [name: string, seed: Record<string, string>, act: (s: LumbraStore) => void, field: keyof LumbraStore, value: unknown, storage: Record<string, string | null>];
  const cases: Case[] = [
    ["gateway url writes", {}, (s) => s.setGatewayUrl("http://gw/"), "gatewayUrl", "http://gw/", { gateway_url: "http://gw/" }],
    ["gateway url writes even empty", {}, (s) => s.setGatewayUrl(""), "gatewayUrl", "", { gateway_url: "" }],
    ["gateway key writes", {}, (s) => s.setGatewayApiKey("k"), "gatewayApiKey", "k", { gateway_api_key: "k" }],
    ["gateway key null removes", { gateway_api_key: "k" }, (s) => s.setGatewayApiKey(null), "gatewayApiKey", null, { gateway_api_key: null }],
    ["gateway key empty removes", { gateway_api_key: "k" }, (s) => s.setGatewayApiKey(""), "gatewayApiKey", null, { gateway_api_key: null }],
    ["jwt writes", {}, (s) => s.setJwtToken("j"), "jwtToken", "j", { mcp_jwt_token: "j" }],
    ["jwt empty removes", { mcp_jwt_token: "j" }, (s) => s.setJwtToken(""), "jwtToken", null, { mcp_jwt_token: null }],
    ["api key empty removes", { mcp_api_key: "a" }, (s) => s.setApiKey(""), "apiKey", null, { mcp_api_key: null }],
    ["speech key writes", {}, (s) => s.setElevenLabsApiKey("e"), "elevenLabsApiKey", "e", { mcp_elevenlabs_key: "e" }],
    ["speech key null removes", { mcp_elevenlabs_key: "e" }, (s) => s.setElevenLabsApiKey(null), "elevenLabsApiKey", null, { mcp_elevenlabs_key: null }],
    ["cloud api url writes", {}, (s) => s.setVantrelApiUrl("http://c"), "vantrelApiUrl", "http://c", { vantrel_api_url: "http://c" }],
    ["cloud auth url writes", {}, (s) => s.setVantrelAuthUrl("http://l"), "vantrelAuthUrl", "http://l", { vantrel_auth_url: "http://l" }],
    ["org writes", {}, (s) => s.setCurrentOrganizationId("o1"), "currentOrganizationId", "o1", { vantrel_current_org_id: "o1" }],
    ["org empty removes", { vantrel_current_org_id: "o1" }, (s) => s.setCurrentOrganizationId(""), "currentOrganizationId", null, { vantrel_current_org_id: null }],
    ["access token writes", {}, (s) => s.setVantrelAccessToken("t2"), "vantrelToken", "t2", { vantrel_jwt_token: "t2" }],
    ["auth with refresh token", {}, (s) => s.setVantrelAuth("t", user, "r"), "vantrelRefreshToken", "r", { vantrel_jwt_token: "t", vantrel_user: JSON.stringify(user), vantrel_refresh_token: "r" }],
    ["auth without refresh token keeps the old one", { vantrel_refresh_token: "old" }, (s) => { useLumbraStore.setState({ vantrelRefreshToken: "old" }); s.setVantrelAuth("t", user); }, "vantrelRefreshToken", "old", { vantrel_jwt_token: "t", vantrel_refresh_token: "old" }],
    ["clear auth keeps the organisation", { vantrel_jwt_token: "t", vantrel_refresh_token: "r", vantrel_user: "{}", vantrel_current_org_id: "o1" }, (s) => { useLumbraStore.setState({ vantrelToken: "t", currentOrganizationId: "o1" }); s.clearVantrelAuth(); }, "currentOrganizationId", "o1", { vantrel_jwt_token: null, vantrel_refresh_token: null, vantrel_user: null, vantrel_current_org_id: "o1" }],
    ["temperature is clamped", {}, (s) => s.setChatTemperature(3), "chatTemperature", 2, { chat_temperature: "2" }],
    ["tool approval", {}, (s) => s.setChatToolApproval(true), "chatToolApproval", true, { chat_tool_approval: "true" }],
    ["guardrails off", {}, (s) => s.setGuardrailsEnabled(false), "guardrailsEnabled", false, { chat_guardrails_enabled: "false" }],
    ["cursor writes both keys", {}, (s) => s.setCursorCapabilities({ hover: false, touch: true }), "cursorCapabilities", { hover: false, touch: true }, { chat_cursor_hover: "false", chat_cursor_touch: "true" }],
    ["strict mode", {}, (s) => s.setStrictMode("permissive"), "strictMode", "permissive", { chat_strict_mode: "permissive" }],
    ["current model", {}, (s) => s.setCurrentModel("openai/gpt-4o"), "currentModel", "openai/gpt-4o", { current_model: "openai/gpt-4o" }],
    ["connection is memory only", {}, (s) => s.setConnection({ connected: true, status: "connected" }), "connection", { connected: true, status: "connected" }, {}],
  ];
  test.each(cases)("%s", (_name, seed, act, field, value, expected) => {
    for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
    act(store());
    expect(store()[field]).toEqual(value);
    for (const [k, v] of Object.entries(expected)) expect(localStorage.getItem(k), k).toBe(v);
  });

  test("memory-only setters touch no storage", () => {
    const s = store();
    s.setTools([{ name: "t" }]);
    s.setCurrentTab("resources");
    s.addChatMessage({ role: "user", content: "hi" });
    s.openEnlargeModal("resource", { uri: "ui://x" });
    s.setLoading("tools", true);
    expect(localStorage.length).toBe(0);
    expect(store().loading).toEqual({ tools: true, resources: false, prompts: false, chat: false });
    expect(store().enlargeModal).toEqual({ open: true, type: "resource", item: { uri: "ui://x" } });
    store().closeEnlargeModal();
    expect(store().enlargeModal).toEqual({ open: false, type: null, item: null });
    store().clearChat();
    expect(store().chatMessages).toEqual([]);
  });

  test("ping history keeps the newest ten, newest first", () => {
    for (let i = 1; i <= 11; i++) store().addPingResult({ time: i, latency: i });
    expect(store().pingHistory.map((p) => p.time)).toEqual([11, 10, 9, 8, 7, 6, 5, 4, 3, 2]);
  });

  test("resetVantrelAuth removes the organisation key too, unlike clearVantrelAuth", () => {
    for (const [k, v] of Object.entries({ vantrel_jwt_token: "t", vantrel_user: "{}", vantrel_current_org_id: "o1", vantrel_refresh_token: "r" })) {
      localStorage.setItem(k, v);
    }
    useLumbraStore.setState({ vantrelToken: "t", vantrelUser: user, vantrelRefreshToken: "r" });
    resetVantrelAuth();
    expect([store().vantrelToken, store().vantrelUser, store().vantrelRefreshToken]).toEqual([null, null, null]);
    expect(["vantrel_jwt_token", "vantrel_user", "vantrel_current_org_id", "vantrel_refresh_token"].map((k) => localStorage.getItem(k))).toEqual([null, null, null, null]);
  });
});

describe("hydrate", () => {
  test("empty storage gives the defaults", () => {
    store().hydrate();
    const s = store();
    expect(s.isHydrated).toBe(true);
    expect([s.gatewayUrl, s.vantrelApiUrl, s.vantrelAuthUrl]).toEqual([DEFAULT_GATEWAY_URL, DEFAULT_CLOUD_API_URL, DEFAULT_CLOUD_LOGIN_URL]);
    expect([s.gatewayApiKey, s.jwtToken, s.apiKey, s.elevenLabsApiKey, s.vantrelUser, s.vantrelToken, s.currentOrganizationId]).toEqual([null, null, null, null, null, null, null]);
    expect(s.models).toEqual(AVAILABLE_MODELS);
    expect(s.currentModel).toBe(DEFAULT_MODEL);
    expect(s.guardrailsEnabled && s.renderUiWidgets && s.renderTextResponse).toBe(true);
    expect([s.chatTemperature, s.chatToolApproval, s.strictMode]).toEqual([0.7, false, "strict"]);
    expect(s.cursorCapabilities).toEqual({ hover: true, touch: false });
    expect(s.chatTimezone).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);
  });

  test("seeded storage is read back", () => {
    const models = [{ id: "x/y", name: "Y", provider: "X", description: "", isFree: false }];
    const seed: Record<string, string> = {
      gateway_url: "http://gw", gateway_api_key: "gk", mcp_jwt_token: "j", mcp_api_key: "a", mcp_elevenlabs_key: "e",
      vantrel_user: JSON.stringify(user), vantrel_jwt_token: "t", vantrel_refresh_token: "r", vantrel_api_url: "http://c",
      vantrel_auth_url: "http://l", vantrel_current_org_id: "o1", current_model: "x/y",
      ferrowyn_models: JSON.stringify(models), ferrowyn_models_timestamp: "1234",
      chat_guardrails_enabled: "false", chat_system_prompt: "Be brief.", chat_temperature: "5", chat_tool_approval: "true",
      chat_timezone: "Asia/Tokyo", chat_render_ui_widgets: "false", chat_render_text_response: "false",
      chat_strict_mode: "permissive", chat_cursor_hover: "false", chat_cursor_touch: "true",
    };
    for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
    store().hydrate();
    const s = store();
    expect({ gw: s.gatewayUrl, gk: s.gatewayApiKey, j: s.jwtToken, a: s.apiKey, e: s.elevenLabsApiKey, t: s.vantrelToken, r: s.vantrelRefreshToken, c: s.vantrelApiUrl, l: s.vantrelAuthUrl, o: s.currentOrganizationId })
      .toEqual({ gw: "http://gw", gk: "gk", j: "j", a: "a", e: "e", t: "t", r: "r", c: "http://c", l: "http://l", o: "o1" });
    expect(s.vantrelUser).toEqual(user);
    expect([s.models, s.modelsLastFetched, s.currentModel]).toEqual([models, 1234, "x/y"]);
    expect({ g: s.guardrailsEnabled, p: s.chatSystemPrompt, t: s.chatTemperature, a: s.chatToolApproval, z: s.chatTimezone, w: s.renderUiWidgets, x: s.renderTextResponse, m: s.strictMode, c: s.cursorCapabilities })
      .toEqual({ g: false, p: "Be brief.", t: 2, a: true, z: "Asia/Tokyo", w: false, x: false, m: "permissive", c: { hover: false, touch: true } });
  });

  test.each([
    ["empty temperature", { chat_temperature: "" }, "chatTemperature", 0.7],
    ["non-number temperature", { chat_temperature: "warm" }, "chatTemperature", 0.7],
    ["negative temperature", { chat_temperature: "-1" }, "chatTemperature", 0],
    ["guardrails anything but false", { chat_guardrails_enabled: "no" }, "guardrailsEnabled", true],
    ["approval only for true", { chat_tool_approval: "TRUE" }, "chatToolApproval", false],
    ["strict unless permissive", { chat_strict_mode: "loose" }, "strictMode", "strict"],
    ["legacy touch cursor", { chat_cursor_input_mode: "touch" }, "cursorCapabilities", { hover: false, touch: true }],
    ["legacy touch with one key missing", { chat_cursor_input_mode: "touch", chat_cursor_hover: "true" }, "cursorCapabilities", { hover: false, touch: true }],
    ["both keys win over legacy", { chat_cursor_input_mode: "touch", chat_cursor_hover: "true", chat_cursor_touch: "true" }, "cursorCapabilities", { hover: true, touch: true }],
    ["broken user record", { vantrel_user: "{not json" }, "vantrelUser", null],
    ["broken model cache", { ferrowyn_models: "[oops" }, "models", AVAILABLE_MODELS],
    ["empty model cache", { ferrowyn_models: "[]" }, "models", AVAILABLE_MODELS],
  ] as Array<[string, Record<string, string>, keyof LumbraStore, unknown]>)("%s", (_n, seed, field, value) => {
    for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
    store().hydrate();
    expect(store()[field]).toEqual(value);
  });

  test("the store reads nothing before hydrate", () => {
    localStorage.setItem("vantrel_jwt_token", "t");
    expect(store().vantrelToken).toBeNull();
    expect(store().isHydrated).toBe(false);
  });
});

describe("cloud fetches against the stand-in", () => {
  const cloud = useStandIn("cloud");
  beforeEach(async () => {
    useLumbraStore.setState({ vantrelApiUrl: `${cloud.origin}/api/v1/` });
  });

  const signIn = (token = "cloud-token-1", org: string | null = null) => {
    localStorage.setItem("vantrel_jwt_token", token);
    useLumbraStore.setState({ vantrelToken: token, currentOrganizationId: org });
  };

  test("a profile is stored, identified, and selects the first organisation", async () => {
    signIn();
    await store().fetchVantrelProfile();
    const expected = { id: "user_1", email: "ada@example.test", firstName: "Ada", lastName: "Lovelace", organizations: ["org_1", "org_2"] };
    expect(store().vantrelUser).toEqual(expected);
    expect(JSON.parse(localStorage.getItem("vantrel_user")!)).toEqual(expected);
    expect(store().vantrelLoading).toBe(false);
    expect(store().currentOrganizationId).toBe("org_1");
    expect(store().vantrelToken).toBe("cloud-token-1");
    expect(identifyUser).toHaveBeenCalledWith("user_1", "ada@example.test", { first_name: "Ada", last_name: "Lovelace", organizations_count: 2 });
    const [req] = await cloud.requests();
    expect(req.path).toBe("/api/v1/auth/profile");
    expect(req.headers.authorization).toBe("Bearer cloud-token-1");
    expect(req.headers["content-type"]).toBe("application/json");
  });

  test("an existing selection is kept; a profile without organisations selects nothing", async () => {
    signIn("cloud-token-1", "org_2");
    await store().fetchVantrelProfile();
    expect(store().currentOrganizationId).toBe("org_2");
    reset();
    useLumbraStore.setState({ vantrelApiUrl: `${cloud.origin}/api/v1` });
    await cloud.state({ tokens: { lone: { id: "u2", email: "x@example.test" } } });
    signIn("lone");
    await store().fetchVantrelProfile();
    expect(store().vantrelUser?.organizations).toEqual([]);
    expect(store().currentOrganizationId).toBeNull();
  });

  test("a 401 signs out; other failures leave the sign-in", async () => {
    localStorage.setItem("vantrel_current_org_id", "org_1");
    localStorage.setItem("vantrel_user", JSON.stringify(user));
    signIn("refused-token", "org_1");
    useLumbraStore.setState({ vantrelUser: user });
    await store().fetchVantrelProfile();
    expect([store().vantrelToken, store().vantrelUser, store().vantrelLoading]).toEqual([null, null, false]);
    expect(["vantrel_jwt_token", "vantrel_user", "vantrel_current_org_id"].map((k) => localStorage.getItem(k))).toEqual([null, null, null]);

    for (const answer of [{ status: 500, body: { error: "boom" } }, { status: 200, body: { success: false } }, { drop: true }]) {
      signIn();
      useLumbraStore.setState({ vantrelUser: user });
      await cloud.script("GET /api/v1/auth/profile", answer);
      await store().fetchVantrelProfile();
      expect([store().vantrelToken, store().vantrelUser, store().vantrelLoading], JSON.stringify(answer)).toEqual(["cloud-token-1", user, false]);
    }
    expect(identifyUser).not.toHaveBeenCalled();
  });

  test("no token: nothing is asked", async () => {
    await store().fetchVantrelProfile();
    expect(await cloud.requests()).toEqual([]);
  });

  test("organisations: ids from id or _id; a stale selection moves to the first", async () => {
    signIn("cloud-token-1", "org_gone");
    await store().fetchOrganizations();
    expect(store().organizations.map((o) => [o.id, o.name, o.plan])).toEqual([["org_1", "Analytical Engines", "team"], ["org_2", "Difference Works", "free"]]);
    expect(store().currentOrganizationId).toBe("org_1");
    useLumbraStore.getState().setCurrentOrganizationId("org_2");
    await store().fetchOrganizations();
    expect(store().currentOrganizationId).toBe("org_2");
  });

  test("organisations: a 401 signs out and changes nothing else; projects of an organisation", async () => {
    signIn("cloud-token-1", "org_1");
    await store().fetchDeployableProjects("org_1");
    expect(store().deployableProjects.map((p) => p.name)).toEqual(["calculator", "weather"]);
    useLumbraStore.setState({ organizations: [{ id: "keep", name: "Keep" }] });
    await cloud.script("GET /api/v1/lumbra/organizations", { status: 401, body: {} });
    await store().fetchOrganizations();
    expect(store().vantrelToken).toBeNull();
    expect(store().organizations).toEqual([{ id: "keep", name: "Keep" }]);
    await store().fetchDeployableProjects("org_1");
    expect(store().deployableProjects.map((p) => p.name)).toEqual(["calculator", "weather"]);
  });
});
