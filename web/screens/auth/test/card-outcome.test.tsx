import { afterEach, beforeEach, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useProjectStore } from "@/stores/projects";
import { ProjectAuthCard } from "../ProjectAuthCard";
import { useSignInStore } from "../sign-in-store";

const SIGNED_IN = "✓ Authorization successful! Token saved to demo.";
const metadata = { authorization_endpoint: "http://127.0.0.1/a", token_endpoint: "http://127.0.0.1/t" };

let tabId = "";
beforeEach(() => {
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null });
  useSignInStore.setState({ outcomes: {}, focusTabId: null });
  tabId = useProjectStore.getState().addTab({ name: "demo", path: "http://demo", connectionType: "http", url: "http://127.0.0.1/mcp" });
  useProjectStore.getState().updateTabAuth(tabId, {
    oauthState: { authServerMetadata: metadata, clientRegistration: { client_id: "c" } },
  });
});
afterEach(cleanup);

// The screen is rebuilt (every connect does it): a fresh card in place of the old one.
const rebuild = () => {
  cleanup();
  const tab = useProjectStore.getState().tabs.find((t) => t.id === tabId)!;
  render(<ProjectAuthCard tab={tab} redirectUri="quillory://oauth/callback" />);
};
const line = () => screen.queryByTestId("oauth-status")?.textContent ?? null;

it("keeps a sign-in's outcome on the card through a rebuild until the card acts again", () => {
  rebuild();
  fireEvent.click(screen.getByText("demo"));
  act(() => useSignInStore.getState().setOutcome(tabId, SIGNED_IN));
  expect(line()).toBe(SIGNED_IN);

  // Connecting with the new token rebuilds the screen: the card opens on the outcome again.
  rebuild();
  expect(line()).toBe(SIGNED_IN);

  fireEvent.click(screen.getByText("Reset"));
  expect(line()).toBeNull();
  rebuild();
  expect(useSignInStore.getState().outcomes[tabId]).toBeUndefined();
  expect(screen.queryByTestId("oauth-section")).toBeNull();
});

it("tells its watchers of the same outcome twice", () => {
  const seen: (string | undefined)[] = [];
  const stop = useSignInStore.subscribe((state, previous) => {
    if (state.outcomes[tabId] !== previous.outcomes[tabId]) seen.push(state.outcomes[tabId]);
  });
  useSignInStore.getState().setOutcome(tabId, "Token exchange failed: nope");
  useSignInStore.getState().setOutcome(tabId, "Token exchange failed: nope");
  stop();
  expect(seen).toEqual(["Token exchange failed: nope", undefined, "Token exchange failed: nope"]);
});
