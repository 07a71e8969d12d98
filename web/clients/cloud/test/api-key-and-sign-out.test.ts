import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useProjectStore } from "@/stores/projects/store";
import { KEY_FORM_ERROR, signInWithApiKey, type ApiKeySignInDeps } from "../api-key-sign-in";
import { getUserDisplayName, getUserInitials } from "../auth-client";
import { authenticateWithApiKey } from "../client";
import { disconnectAllAndSignOut } from "../sign-out";

const PREFIX = "vtl_live_";
const HEX = "0123456789abcdef".repeat(4);
const KEY = PREFIX + HEX;

// eslint-disable-next-line react-hooks/rules-of-hooks -- a per-file test lifecycle helper, not a React hook
const cloud = useStandIn("cloud");
let base: string;
beforeAll(() => {
  base = `${cloud.origin}/api/v1`;
});
beforeEach(async () => {
  localStorage.clear();
  useLumbraStore.setState(initialFields());
});

const deps = (target = base): ApiKeySignInDeps => ({
  authenticate: (key) => authenticateWithApiKey(key, target),
  store: () => useLumbraStore.getState(),
  prefix: PREFIX,
});

describe("API-key sign-in", () => {
  test.each([
    ["empty", "", "Please enter an API key"],
    ["blank", "   ", "Please enter an API key"],
    ["63 hexadecimal digits", PREFIX + HEX.slice(1), KEY_FORM_ERROR(PREFIX)],
    ["65 hexadecimal digits", KEY + "a", KEY_FORM_ERROR(PREFIX)],
    ["a non-hexadecimal digit", PREFIX + HEX.slice(1) + "g", KEY_FORM_ERROR(PREFIX)],
    ["another prefix", "vtl_test_" + HEX, KEY_FORM_ERROR(PREFIX)],
  ])("a key that is %s is refused before any request", async (_name, key, error) => {
    expect(await signInWithApiKey(key, deps())).toEqual({ ok: false, error });
    expect(await cloud.requests()).toEqual([]);
  });

  test("a key in capitals with white space around it is taken and signs in with both tokens", async () => {
    const upper = PREFIX + HEX.toUpperCase();
    await cloud.state({ apiKeys: { [upper]: { accessToken: "t-up", refreshToken: "r-up", user: { id: "u9", email: "up@example.test" }, organization: { id: "org_9" } } } });
    expect(await signInWithApiKey(`  ${upper}\n`, deps())).toEqual({ ok: true });
    const [request] = await cloud.requests();
    expect(request.body).toEqual({ apiKey: upper });
    const state = useLumbraStore.getState();
    expect([state.vantrelToken, state.vantrelRefreshToken, state.currentOrganizationId]).toEqual(["t-up", "r-up", "org_9"]);
    expect(state.vantrelUser).toEqual({ id: "u9", email: "up@example.test", organizations: ["org_9"], hasCompletedOnboarding: true });
  });

  test.each([
    ["a refused key", [{ status: 401, body: {} }], base, "Invalid, revoked, or expired API key"],
    ["a failure with a message", [{ status: 500, body: { message: "Key store down" } }], base, "Key store down"],
    ["a body without success", [{ status: 200, body: { data: {} } }], base, "Invalid response from server"],
    ["a network failure", [], "http://127.0.0.1:9/api/v1", "Failed to authenticate. Please check your connection and try again."],
  ])("%s stays in the dialog", async (_name, script, target, error) => {
    if (script.length > 0) await cloud.script("POST /api/v1/api-keys/auth", ...script);
    expect(await signInWithApiKey(KEY, deps(target))).toEqual({ ok: false, error });
    expect(useLumbraStore.getState().vantrelToken).toBeNull();
  });
});

describe("disconnecting from the cloud", () => {
  test("closes all three tabs when the middle one fails to disconnect, then signs out", async () => {
    useProjectStore.setState({ tabs: [], activeTabId: null });
    for (const name of ["a", "b", "c"]) useProjectStore.getState().addTab({ name, path: `/p/${name}` } as never);
    useLumbraStore.getState().setVantrelAuth("tok", { id: "u", email: "e@example.test", organizations: [] });
    const order: string[] = [];
    const disconnectProject = vi.fn(async (path: string) => {
      order.push(`disconnect ${path}`);
      if (path === "/p/b") throw new Error("stuck");
    });
    await disconnectAllAndSignOut({
      tabs: () => useProjectStore.getState().tabs,
      disconnectProject,
      removeTab: (id) => {
        order.push(`remove ${useProjectStore.getState().tabs.find((t) => t.id === id)?.project.path}`);
        useProjectStore.getState().removeTab(id);
      },
      clearVantrelAuth: () => {
        order.push("sign out");
        useLumbraStore.getState().clearVantrelAuth();
      },
    });
    expect(order).toEqual(["disconnect /p/a", "remove /p/a", "disconnect /p/b", "remove /p/b", "disconnect /p/c", "remove /p/c", "sign out"]);
    expect(useProjectStore.getState().tabs).toEqual([]);
    expect(useLumbraStore.getState().vantrelToken).toBeNull();
  });
});

describe("user names", () => {
  test.each([
    [{ email: "ada@example.test", firstName: "ada", lastName: "lovelace" }, "AL", "ada lovelace"],
    [{ email: "ada@example.test", firstName: "Ada", lastName: null }, "A", "Ada"],
    [{ email: "ada@example.test", lastName: "Lovelace" }, "L", "Lovelace"],
    [{ email: "ada@example.test", firstName: "", lastName: "" }, "A", "ada@example.test"],
  ])("%o", (user, initials, name) => {
    expect(getUserInitials(user)).toBe(initials);
    expect(getUserDisplayName(user)).toBe(name);
  });
});
