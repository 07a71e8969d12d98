import { expect, it } from "vitest";
import type { ProjectTab } from "@/stores/projects";
import { shownTabs } from "../AuthScreen";
import { cardView } from "../card-view";

const metadata = { authorization_endpoint: "http://127.0.0.1/a", token_endpoint: "http://127.0.0.1/t" };

it.each([
  ["nothing set", {}, [], false, "discover"],
  ["a hand-set JWT and key", { jwtToken: "j", apiKey: "k" }, ["JWT", "API KEY"], false, "discover"],
  ["a detected server not signed in", { oauthDiscovery: { port: 3005 } }, [], true, "discover"],
  ["server metadata only", { oauthState: { authServerMetadata: metadata } }, [], false, "client"],
  // An error answer of the registration still counts as a client.
  ["a stored registration error", { oauthState: { authServerMetadata: metadata, clientRegistration: { error: "x" } } }, [], false, "ready"],
  [
    "signed in",
    { oauthDiscovery: { port: 3005 }, oauthState: { authServerMetadata: metadata, clientRegistration: { client_id: "c" }, currentToken: { access_token: "at" } } },
    ["JWT", "OAUTH"],
    false,
    "ready",
  ],
])("%s", (_name, auth, badges, actionRequired, stage) => {
  const view = cardView(auth);
  expect(view.badges).toEqual(badges);
  expect(view.actionRequired).toBe(actionRequired);
  expect(view.stage).toBe(stage);
});

it("lists the connected tabs and every HTTP tab, failed ones first", () => {
  const tab = (id: string, connectionType: "http" | "stdio", isConnected: boolean, connectionError: string | null = null) =>
    ({ id, project: { name: id, path: `/${id}`, connectionType }, isConnected, isConnecting: false, connectionError, auth: {} }) as ProjectTab;
  const tabs = [
    tab("stdio-on", "stdio", true),
    tab("stdio-off", "stdio", false),
    tab("http-on", "http", true),
    tab("http-refused", "http", false, "Connection failed"),
    tab("http-off", "http", false),
  ];
  expect(shownTabs(tabs).map((t) => t.id)).toEqual(["http-refused", "stdio-on", "http-on", "http-off"]);
  // With nothing connected, every tab with a path, as before.
  expect(shownTabs(tabs.map((t) => ({ ...t, isConnected: false }))).map((t) => t.id)).toEqual([
    "http-refused",
    "stdio-on",
    "stdio-off",
    "http-on",
    "http-off",
  ]);
});
