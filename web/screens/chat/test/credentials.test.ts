import { beforeEach, expect, test } from "vitest";
import { useProjectStore } from "@/stores/projects";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { getAuthTokens, getProjectAuth, storeProducedToken } from "../credentials";

const record = (path: string) => ({ name: path.slice(1), path, connectionType: "stdio" as const });

beforeEach(() => {
  localStorage.clear();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null });
  useLumbraStore.setState({ jwtToken: "global-jwt", apiKey: "global-key" });
});

test("an empty auth record falls back to the global credentials; a token or key is the project's", () => {
  const a = useProjectStore.getState().addTab(record("/a"));
  useProjectStore.getState().addTab(record("/b"));
  expect(getAuthTokens("/b")).toEqual({ jwtToken: "global-jwt", apiKey: "global-key" });
  expect(getProjectAuth("/b")).toBeUndefined();
  useProjectStore.getState().updateTabAuth(a, { oauthState: { currentToken: { access_token: "oauth-a" } } });
  expect(getAuthTokens("/a")).toEqual({ jwtToken: "oauth-a", apiKey: undefined });
  expect(getAuthTokens(null)).toEqual({ jwtToken: "global-jwt", apiKey: "global-key" });
});

test("a token from a tool result goes to the producing project's tab only", () => {
  useProjectStore.getState().addTab(record("/a"));
  useProjectStore.getState().addTab(record("/b"));
  expect(storeProducedToken("minted", "/a")).toBe(true);
  expect(getAuthTokens("/a").jwtToken).toBe("minted");
  expect(getAuthTokens("/b").jwtToken).toBe("global-jwt");
  expect(useLumbraStore.getState().jwtToken).toBe("global-jwt");
  expect(storeProducedToken("lost", "/unknown")).toBe(false);
});
