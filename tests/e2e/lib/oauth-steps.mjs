// The steps a user takes to sign in to an MCP server from the window: add the
// server, see it refused, go to its card, discover, make a client, authorize;
// then the window connects again by itself and lists the server's tools.
import assert from "node:assert/strict";
import { waitFor } from "./program.mjs";

export const cardOf = (name) => `//div[@data-testid="project-auth-card"][.//p[normalize-space(.)=${JSON.stringify(name)}]]`;

const xpathValue = (p, xpath, what = "textContent") =>
  p.exec(
    `const el = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     return el ? el[arguments[1]] : null`,
    [xpath, what],
  );

export const tabOf = (p, name) =>
  p.exec("return window.__quilloryProjects.getState().tabs.find((t) => t.project.name === arguments[0]) ?? null", [name]);

/** Adds an HTTP server from the connection screen and waits for its refusal; answers the tab's error text. */
export async function addRefusedServer(p, ui, { name, url }) {
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await ui.openAddServer();
  await ui.addOtherProject({ name, url });
  return waitFor(async () => (await tabOf(p, name))?.connectionError, { what: "the refused connection", timeout: 30000 });
}

/** From the refused server's "Sign In" button to its open card on the Authentication screen. */
export async function openCardFromRefusal(p, ui, name) {
  await ui.find('[data-testid="sign-in-required"]');
  assert.match(await ui.text('[data-testid="sign-in-required"]'), /This server requires sign-in/);
  await ui.clickButton("Sign In", '//*[@data-testid="sign-in-required"]');
  await ui.find(`${cardOf(name)}//input[@aria-label="Discovery URL"]`, { xpath: true });
}

const status = (p, name) => xpathValue(p, `${cardOf(name)}//p[@data-testid="oauth-status"]`);

async function waitStatus(p, name, expected, timeout = 30000) {
  try {
    await waitFor(async () => (await status(p, name)) === expected, { what: `"${expected}" on the card`, timeout });
  } catch (error) {
    throw new Error(`${error.message} (the card reads ${JSON.stringify(await status(p, name))})`);
  }
}

/**
 * Discovery from the prefilled server URL, a client (registered, or typed in
 * with its secret), and the authorization, finished through the browser.
 */
export async function signInOnCard(p, ui, { name, url, client }) {
  const card = cardOf(name);
  assert.equal(await xpathValue(p, `${card}//input[@aria-label="Discovery URL"]`, "value"), url, "the Discovery URL starts as the server's");
  await ui.clickButton("Discover", card);
  await waitStatus(p, name, "✓ Discovery successful!");
  if (client) {
    await ui.type('input[aria-label="Client ID"]', client.id);
    await ui.type('input[aria-label="Client Secret"]', client.secret);
    await ui.clickButton("Use Credentials", card);
    await waitStatus(p, name, "✓ Credentials saved!");
  } else {
    await ui.clickButton("Register Client", card);
    await waitStatus(p, name, "✓ Client registered!");
  }
  const rebuilds = () => p.exec("return Number(document.querySelector('main[data-view-key]')?.dataset.viewKey ?? -1)");
  const before = await rebuilds();
  await ui.clickButton("Authorize Session", card);
  const signedIn = `✓ Authorization successful! Token saved to ${name}.`;
  await waitStatus(p, name, signedIn, 60000);
  // Connecting with the new token rebuilds the screen; the card still says how the sign-in went.
  await waitFor(async () => (await tabOf(p, name))?.isConnected === true && (await rebuilds()) > before, {
    what: "the signed-in connection and the rebuilt screen",
    timeout: 30000,
  });
  await waitStatus(p, name, signedIn);
}

/** With no retry click: the tab is connected again with its token, and the Tools screen lists `tool`. */
export async function toolsListedWithToken(p, ui, name, tool) {
  await waitFor(async () => (await tabOf(p, name))?.isConnected === true, { what: "the signed-in connection", timeout: 30000 });
  await ui.click('//nav//a[span[normalize-space(.)="Tools"]]', { xpath: true });
  await waitFor(() => p.exec(`return !!document.querySelector('[data-screen="/tools"] [data-tool="${tool}"]')`), {
    what: `the ${tool} tool`,
    timeout: 30000,
  });
}
