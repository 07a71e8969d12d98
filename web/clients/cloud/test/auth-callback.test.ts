import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { startStandIn, type StandInHandle } from "../../../../tests/fixtures/cloud/spawn-stand-in.mjs";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { configuredCloudOrigins, isAllowedCloudApiUrl } from "../allow-list";
import {
  createAuthCallbackHandler,
  defaultAuthCallbackDeps,
  PENDING_VANTREL_AUTH_KEY,
  takeParkedAnswer,
  type AuthCallbackDeps,
  type VantrelAuthCallbackPayload,
} from "../auth-callback";

let cloud: StandInHandle;
// A second cloud, for a sign-in link that moves the page to another allowed address.
let other: StandInHandle;
let base: string;
beforeAll(async () => {
  [cloud, other] = await Promise.all([startStandIn("cloud"), startStandIn("cloud")]);
  base = `${cloud.origin}/api/v1`;
}, 20000);
afterAll(async () => {
  await Promise.all([cloud?.stop(), other?.stop()]);
});
beforeEach(async () => {
  await Promise.all([cloud.reset(), other.reset()]);
  localStorage.clear();
  useLumbraStore.setState({ ...initialFields(), vantrelApiUrl: base });
});

const answer = (fields: Partial<VantrelAuthCallbackPayload>): VantrelAuthCallbackPayload => ({
  token: null,
  apiUrl: null,
  error: null,
  error_description: null,
  ...fields,
});

function setUp(overrides: Partial<AuthCallbackDeps> = {}) {
  const notify = vi.fn();
  const deps: AuthCallbackDeps = {
    ...defaultAuthCallbackDeps(() => useLumbraStore.getState(), notify),
    identify: vi.fn(),
    track: vi.fn(),
    allowedOrigins: () => ["https://cloud.example.test"],
    takeBrowserSignIn: () => true,
    confirm: vi.fn(() => false),
    ...overrides,
  };
  return { handler: createAuthCallbackHandler(deps), deps, notify };
}

const profileRequests = async () => (await cloud.requests()).filter((r) => r.path === "/api/v1/auth/profile");

describe("one sign-in answer", () => {
  test("arriving by all four roads signs in once; after a sign-out it is handled again", async () => {
    const { handler, deps, notify } = setUp();
    const parked = { ...answer({ token: "cloud-token-1", apiUrl: base }), timestamp: Date.now() };
    const { timestamp: _t, ...nativeCopy } = parked;
    await Promise.all([
      handler.handle(parked, "parked"),
      handler.handle({ ...parked }, "page-event"),
      handler.handle({ ...nativeCopy }, "native-event"),
      handler.handle({ ...nativeCopy }, "native-event"),
    ]);
    expect(await profileRequests()).toHaveLength(1);
    expect(deps.track).toHaveBeenCalledTimes(1);
    expect(deps.track).toHaveBeenCalledWith("vantrel_login_completed", { method: "deep_link", user_id: "user_1" });
    expect(deps.identify).toHaveBeenCalledWith("user_1", "ada@example.test", {
      first_name: "Ada",
      last_name: "Lovelace",
      organizations_count: 2,
    });
    expect(notify.mock.calls).toEqual([[{ kind: "success", text: "Welcome back, Ada!" }]]);
    const state = useLumbraStore.getState();
    expect(state.vantrelToken).toBe("cloud-token-1");
    expect(state.vantrelUser).toMatchObject({ id: "user_1", organizations: ["org_1", "org_2"] });
    expect(state.vantrelRefreshToken).toBeNull();
    expect(state.currentOrganizationId).toBe("org_1");

    handler.forget();
    await handler.handle({ ...nativeCopy }, "native-event");
    expect(await profileRequests()).toHaveLength(2);
  });

  test("tokens that share their first characters are different answers", async () => {
    const header = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
    const [first, second] = [`${header}.one.sig`, `${header}.two.sig`];
    await cloud.state({ tokens: { [first]: { id: "u1", email: "a@example.test" }, [second]: { id: "u2", email: "b@example.test", firstName: "Bea" } } });
    const { handler, notify } = setUp();
    await handler.handle(answer({ token: first }), "native-event");
    await handler.handle(answer({ token: second }), "native-event");
    expect(notify.mock.calls.map(([n]) => n.text)).toEqual(["Welcome back, a@example.test!", "Welcome back, Bea!"]);
    expect(useLumbraStore.getState().vantrelUser?.id).toBe("u2");
  });
});

describe("answers that do not sign in leave the sign-in as it was", () => {
  const closed = "http://127.0.0.1:9/api/v1";
  test.each<[string, Partial<VantrelAuthCallbackPayload>, unknown[] | null, string, string?]>([
    ["an error with its description", { error: "access_denied", error_description: "User said no" }, null, "Authentication error: User said no"],
    ["an error without description", { error: "access_denied" }, null, "Authentication error: access_denied"],
    ["no token", {}, null, "Authentication token not received. Please try again."],
    ["a refused token", { token: "nope" }, null, "Authentication token is invalid or expired. Please try again."],
    ["a failing profile", { token: "cloud-token-1" }, [{ status: 503, body: {} }], "Failed to verify authentication: Service Unavailable"],
    ["a profile without data", { token: "cloud-token-1" }, [{ status: 200, body: { success: true } }], "Failed to get user profile. Please try again."],
    ["a body that is not JSON", { token: "cloud-token-1" }, [{ status: 200, text: "<html>" }], "Authentication error: "],
    ["a network failure", { token: "cloud-token-1" }, null, "Authentication error: ", closed],
  ])("%s", async (_name, fields, script, text, apiUrl) => {
    if (script) await cloud.script("GET /api/v1/auth/profile", ...script);
    if (apiUrl) useLumbraStore.setState({ vantrelApiUrl: apiUrl });
    const { handler, notify, deps } = setUp();
    await handler.handle(answer(fields), "page-event");
    expect(notify).toHaveBeenCalledTimes(1);
    const shown = notify.mock.calls[0][0];
    expect(shown.kind).toBe("error");
    if (text.endsWith(": ")) expect(shown.text.startsWith(text) && shown.text.length > text.length).toBe(true);
    else expect(shown.text).toBe(text);
    expect(useLumbraStore.getState().vantrelToken).toBeNull();
    expect(deps.track).not.toHaveBeenCalled();
  });
});

describe("the cloud address a sign-in link carries", () => {
  test.each([
    ["an allowed origin is taken and stored", "https://cloud.example.test/api/v1", true],
    ["the origin in use is taken", "BASE", true],
    ["another origin is refused", "http://127.0.0.1:9/api/v1", false],
    ["a non-web address is refused", "javascript:alert(1)", false],
    ["a text that is no URL is refused", "not a url", false],
  ])("%s", (_name, apiUrl, allowed) => {
    const url = apiUrl === "BASE" ? `${base}/` : apiUrl;
    expect(isAllowedCloudApiUrl(url, base, ["https://cloud.example.test"])).toBe(allowed);
  });

  test("a refused address is neither stored nor asked", async () => {
    const { handler, notify } = setUp();
    await handler.handle(answer({ token: "cloud-token-1", apiUrl: "http://127.0.0.1:9/api/v1" }), "native-event");
    expect(notify.mock.calls[0][0]).toEqual({
      kind: "error",
      text: "Sign-in refused: the http://127.0.0.1:9 cloud address is not an allowed Vantrel address.",
    });
    expect(await cloud.requests()).toEqual([]);
    expect(useLumbraStore.getState().vantrelApiUrl).toBe(base);
    expect(localStorage.getItem("vantrel_api_url")).toBeNull();
    expect(useLumbraStore.getState().vantrelToken).toBeNull();
  });

  test("an accepted address is stored before the profile request and used for it", async () => {
    const otherBase = `${other.origin}/api/v1`;
    const { handler, notify } = setUp({ allowedOrigins: () => [other.origin] });
    await handler.handle(answer({ token: "cloud-token-1", apiUrl: `${otherBase}/` }), "native-event");
    expect(notify.mock.calls[0][0].kind).toBe("success");
    expect(useLumbraStore.getState().vantrelApiUrl).toBe(`${otherBase}/`);
    expect((await other.requests()).map((r) => r.path)).toEqual(["/api/v1/auth/profile"]);
    expect(await cloud.requests()).toEqual([]);
  });

  test("the default list is the built-in cloud origins; a build setting replaces it", () => {
    expect(configuredCloudOrigins("")).toEqual(["http://localhost:4310"]);
    expect(configuredCloudOrigins(" https://a.example.test/x , ftp://b.example.test,https://c.example.test")).toEqual([
      "https://a.example.test",
      "https://c.example.test",
    ]);
  });
});

describe("the parked answer", () => {
  const NOW = 1_700_000_000_000;
  test.each([
    ["one millisecond short of the limit is taken", { timestamp: NOW - 299999 }, true, false],
    ["exactly at the limit is removed unhandled", { timestamp: NOW - 300000 }, false, false],
    ["without a time is removed unhandled", {}, false, false],
  ])("%s", (_name, extra, taken, left) => {
    localStorage.setItem(PENDING_VANTREL_AUTH_KEY, JSON.stringify({ ...answer({ token: "t" }), ...extra }));
    expect(takeParkedAnswer(localStorage, NOW) !== null).toBe(taken);
    expect(localStorage.getItem(PENDING_VANTREL_AUTH_KEY) !== null).toBe(left);
  });

  test("answers parked before the page listened are taken one by one, oldest first", () => {
    localStorage.setItem(
      PENDING_VANTREL_AUTH_KEY,
      JSON.stringify([
        { ...answer({ token: "first" }), timestamp: NOW - 2000 },
        { ...answer({ token: "stale" }), timestamp: NOW - 300000 },
        { ...answer({ token: "second" }), timestamp: NOW - 1000 },
      ]),
    );
    expect(takeParkedAnswer(localStorage, NOW)?.token).toBe("first");
    expect(takeParkedAnswer(localStorage, NOW)?.token).toBe("second");
    expect(takeParkedAnswer(localStorage, NOW)).toBeNull();
    expect(localStorage.getItem(PENDING_VANTREL_AUTH_KEY)).toBeNull();
  });

  test("one that does not parse is left in place", () => {
    localStorage.setItem(PENDING_VANTREL_AUTH_KEY, "{not json");
    expect(takeParkedAnswer(localStorage, NOW)).toBeNull();
    expect(localStorage.getItem(PENDING_VANTREL_AUTH_KEY)).toBe("{not json");
  });
});

describe("a sign-in link this window did not ask for", () => {
  test.each([
    ["declined: nothing is stored, not even its cloud address", false],
    ["accepted: the account signs in", true],
  ])("%s", async (_name, yes) => {
    const confirm = vi.fn(() => yes);
    const { handler, notify } = setUp({ takeBrowserSignIn: () => false, confirm, allowedOrigins: () => [other.origin] });
    const otherBase = `${other.origin}/api/v1`;
    await handler.handle(answer({ token: "cloud-token-1", apiUrl: otherBase }), "native-event");
    expect(confirm).toHaveBeenCalledWith("Sign in as Ada Lovelace (ada@example.test)?");
    const state = useLumbraStore.getState();
    expect(state.vantrelToken).toBe(yes ? "cloud-token-1" : null);
    expect(state.vantrelApiUrl).toBe(yes ? otherBase : base);
    expect(state.currentOrganizationId).toBe(yes ? "org_1" : null);
    expect(notify).toHaveBeenCalledTimes(yes ? 1 : 0);
  });

  test("a pending browser sign-in answers one link within ten minutes, without asking", async () => {
    const { markBrowserSignInStarted, takeBrowserSignIn, PENDING_SIGN_IN_MS } = await import("../pending-sign-in");
    sessionStorage.clear();
    expect(takeBrowserSignIn(1000)).toBe(false);
    markBrowserSignInStarted(1000);
    expect(takeBrowserSignIn(1000 + PENDING_SIGN_IN_MS)).toBe(true);
    expect(takeBrowserSignIn(1001)).toBe(false);
    markBrowserSignInStarted(1000);
    expect(takeBrowserSignIn(1001 + PENDING_SIGN_IN_MS)).toBe(false);
  });
});
