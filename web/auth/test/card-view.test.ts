import { expect, it } from "vitest";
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
