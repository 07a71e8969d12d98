// The AI chat in the real window, as a new user meets it: signed in against
// the cloud and gateway stand-ins, with the SDK widget fixture connected over
// stdio. The model is the gateway stand-in's script, pass by pass.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startStandIn } from "../fixtures/cloud/spawn-stand-in.mjs";
import { connectFixture, signInThroughStore } from "./lib/chat-setup.mjs";
import { everything } from "./lib/everything.mjs";
import { Program, waitFor } from "./lib/program.mjs";
import { Ui } from "./lib/ui.mjs";
import { startWithStandIns } from "./lib/stand-ins.mjs";
import { screenshot, shrinkToMinimum } from "./lib/window-size.mjs";

const COMPLETIONS = "POST /v1/chat/completions";

async function openChat(p, inside = '[data-testid="chat-page"]') {
  await waitFor(() => p.exec(`return !!document.querySelector('nav a[href^="/chat"]')`), { what: "the sidebar" });
  await p.exec(`document.querySelector('nav a[href^="/chat"]').click()`);
  await waitFor(() => p.exec("return !!document.querySelector(arguments[0])", [`[data-screen="/chat"] ${inside}`]), { what: "the chat screen" });
}

const bodyHas = (p, text) => p.exec("return document.body.textContent.includes(arguments[0])", [text]);

async function ask(ui, p, text) {
  await waitFor(() => p.exec(`const t = document.querySelector('textarea[placeholder="Ask something..."]'); return t && !t.disabled`), {
    what: "the input",
  });
  await ui.type('textarea[placeholder="Ask something..."]', text);
  await p.exec(`document.querySelector('button[aria-label="Send"]').click()`);
}

test("a signed-in user chats with a model that calls a connected server's tool", async (t) => {
  const gateway = await startStandIn("gateway");
  const cloud = await startStandIn("cloud");
  t.after(() => Promise.all([gateway.stop(), cloud.stop()]));

  const p = await new Program().start();
  let again = null;
  t.after(() => Promise.all([p.stop(), again?.stop()]));
  const ui = new Ui(p);
  await connectFixture(p);

  // Signed out, the chat is covered by the sign-in gate.
  await openChat(p, "");
  await waitFor(() => bodyHas(p, "Sign in to use AI Chat"), { what: "the sign-in gate" });

  await signInThroughStore(p, cloud, gateway);
  await p.exec("window.__quilloryStore.getState().setChatToolApproval(true)");
  await openChat(p);
  await waitFor(() => bodyHas(p, "Welcome to Quillory"), { what: "the empty chat" });

  // Deny first: the model hears of the denial and answers in text.
  await gateway.script(COMPLETIONS, { toolCalls: [{ name: "show_card", arguments: { title: "Quillory" } }] }, { reply: "No card, then." });
  await ask(ui, p, "show me a card");
  await waitFor(() => p.exec(`return !!document.querySelector('[role="dialog"][aria-label="Tool approval"]')`), { what: "the approval" });
  assert.equal(await ui.text('[data-testid="approval-tool"]'), "show_card");
  await ui.clickButton("Deny");
  await waitFor(() => bodyHas(p, "No card, then."), { what: "the answer after the denial" });

  // Then allow: the tool runs, its widget shows and the model sums up.
  await gateway.script(COMPLETIONS, { toolCalls: [{ name: "show_card", arguments: { title: "Quillory" } }] }, { reply: "Here is your card." });
  await ask(ui, p, "show me a card again");
  await ui.clickButton("Allow");
  await waitFor(() => bodyHas(p, "Here is your card."), { what: "the answer after the tool" });
  await waitFor(() => p.exec(`return !!document.querySelector('[data-testid="chat-messages"] iframe[data-widget-frame="ui://widget/card.html"]')`), {
    what: "the widget in the chat",
  });

  const requests = (await gateway.requests()).filter((r) => r.path === "/v1/chat/completions");
  assert.equal(requests.length, 4);
  const toolAnswers = (r) => r.body.messages.filter((m) => m.role === "tool").map((m) => m.content);
  assert.deepEqual(toolAnswers(requests[1]), ['{"error":"User denied the tool call."}']);
  assert.match(toolAnswers(requests[3]).at(-1), /Quillory/);
  assert.equal(requests[3].body.messages.filter((m) => m.content === "show me a card again").length, 1);
  assert.equal(requests[0].headers.authorization, "Bearer cloud-token-1");
  assert.equal(requests[0].headers["x-organization-id"], "org_1");

  // The trace shows what the two turns set off.
  await ui.clickButton("Operation Flow");
  const kinds = await waitFor(
    () => p.exec(`const k = [...document.querySelectorAll('[data-trace-node]')].map((n) => n.dataset.traceNode); return k.length ? k : null`),
    { what: "the operations graph" },
  );
  for (const kind of ["user_prompt", "llm_call", "tool_call", "tool_result", "widget_render", "llm_response"]) {
    assert.ok(kinds.includes(kind), `${kind} in ${kinds}`);
  }
  await ui.clickButton("Operation Flow");

  // An access code opens its dialog; the question is marked with the refusal, and no error reply is added.
  await gateway.script(COMPLETIONS, { accessError: "CREDITS_EXHAUSTED" });
  await ask(ui, p, "hello");
  await waitFor(() => p.exec(`return !!document.querySelector('[role="dialog"][aria-label="Credits Exhausted"]')`), { what: "the access dialog" });
  assert.ok(await bodyHas(p, "Stand-in refusal: CREDITS_EXHAUSTED"));
  assert.ok(await bodyHas(p, "$100.00 / $100.00"));
  await ui.clickButton("Retry");
  assert.equal(await bodyHas(p, "Sorry, I encountered an error"), false);
  assert.equal(await ui.text('[data-testid="refused-message"]'), "Not answered: Credits Exhausted. Stand-in refusal: CREDITS_EXHAUSTED");

  // A budget spent mid-loop: the tool's pass is not followed by another.
  await p.exec(`window.__quilloryStore.getState().setChatToolApproval(false)`);
  // Only the chat's own requests count: the update check asks the gateway too.
  const completions = async () => (await gateway.requests()).filter((r) => `${r.method} ${r.path}` === COMPLETIONS).length;
  const before = await completions();
  await gateway.script(COMPLETIONS, { content: "x".repeat(400000), toolCalls: [{ name: "echo", arguments: { text: "hi" } }] });
  await ask(ui, p, "use it all");
  await waitFor(() => bodyHas(p, "Context limit reached"), { what: "the budget notice" });
  await waitFor(() => p.exec(`return document.querySelector('textarea[placeholder="Ask something..."]').disabled`), { what: "the disabled input" });
  assert.equal(await completions(), before + 1);

  // After a restart the chat is still there once the project is connected again.
  assert.equal(await p.close(), 0);
  again = await new Program({ home: p.home }).start();
  await connectFixture(again);
  await openChat(again);
  await waitFor(() => bodyHas(again, "show me a card again"), { what: "the stored chat" });
  assert.ok(await bodyHas(again, "Here is your card."));
  assert.ok(await bodyHas(again, "Context limit reached"));
});

test("a run that waits keeps to the tab it began in, and its question outlives leaving the chat", async (t) => {
  const { gateway, cloud, p, ui } = await startWithStandIns(t);
  await connectFixture(p);
  await signInThroughStore(p, cloud, gateway);
  await openChat(p);
  await waitFor(() => bodyHas(p, "Chat - widgets"), { what: "the project's chat tab" });
  const completions = async () => (await gateway.requests()).filter((r) => `${r.method} ${r.path}` === COMPLETIONS).length;
  const inputFree = () => p.exec(`const t = document.querySelector('textarea[placeholder="Ask something..."]'); return !!t && !t.disabled`);

  // The answer is held at the gateway while the user opens another tab.
  const before = await completions();
  await gateway.script(COMPLETIONS, { hold: "first", reply: "Answer for the project tab." });
  await ask(ui, p, "asked in the project tab");
  await waitFor(async () => (await completions()) === before + 1, { what: "the held request" });
  await p.exec(`document.querySelector('button[aria-label="New chat tab"]').click()`);
  await ui.clickButton("All Projects");
  await waitFor(() => p.exec(`return document.querySelector('[role="tab"][aria-selected="true"]')?.textContent.includes("Chat - All Projects")`), {
    what: "the new tab active",
  });
  await gateway.release("first");
  await waitFor(inputFree, { what: "the run's end" });
  assert.equal(await bodyHas(p, "Answer for the project tab."), false);
  assert.equal(await bodyHas(p, "asked in the project tab"), false);
  await ui.clickButton("Chat - widgets");
  await waitFor(() => bodyHas(p, "Answer for the project tab."), { what: "the answer in its own tab" });

  // A question about a tool waits while the user is on another screen.
  await p.exec("window.__quilloryStore.getState().setChatToolApproval(true)");
  await gateway.script(COMPLETIONS, { toolCalls: [{ name: "show_card", arguments: { title: "Back" } }] }, { reply: "Card shown after coming back." });
  await ask(ui, p, "show a card");
  const approval = `return !!document.querySelector('[role="dialog"][aria-label="Tool approval"]')`;
  await waitFor(() => p.exec(approval), { what: "the approval" });
  await p.exec(`document.querySelector('nav a[href^="/tools"]').click()`);
  await waitFor(() => p.exec(`return !!document.querySelector('[data-screen="/tools"]') && !document.querySelector('[data-screen="/chat"]')`), {
    what: "the tools screen",
  });
  await openChat(p);
  await waitFor(() => p.exec(approval), { what: "the approval on return" });
  assert.equal(await ui.text('[data-testid="approval-tool"]'), "show_card");
  await ui.clickButton("Allow");
  await waitFor(() => bodyHas(p, "Card shown after coming back."), { what: "the answer after the approval" });
});

test("a tool result with text, an image and more text reaches the model whole, and its details show it; so does an embedded text resource", async (t) => {
  const { gateway, cloud, p, ui } = await startWithStandIns(t);
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  await shrinkToMinimum(p);
  await ui.addServerTab({ name: "Everything", command: `${everything} stdio` });
  await signInThroughStore(p, cloud, gateway);
  await openChat(p);
  // The server's prompts are listed after its tools: then the model is offered get-tiny-image.
  await waitFor(() => bodyHas(p, "Available Prompts"), { what: "the chat's tools and prompts", timeout: 30000 });

  const completions = async () => (await gateway.requests()).filter((r) => `${r.method} ${r.path}` === COMPLETIONS);
  const before = (await completions()).length;
  // The stand-in's rule model calls the tool it is asked for, then answers with the tool message it got.
  await ask(ui, p, "call get-tiny-image");
  await waitFor(() => bodyHas(p, "Tool result:"), { what: "the answer after the tool", timeout: 30000 });
  const [first, next] = (await completions()).slice(before);
  assert.ok(first.body.tools.some((tool) => tool.function.name === "get-tiny-image"));
  const toolMessage = next.body.messages.at(-1);
  assert.equal(toolMessage.role, "tool");
  assert.match(toolMessage.content, /^Here's the image you requested:\n\n\[image: image\/png, [\d.]+ (B|KB)\]\n\nThe image above is the MCP logo\.$/);
  assert.equal(toolMessage.content.includes("iVBOR"), false, "the image data went to the model as text");

  // The call's details show both texts and name the image, as the model read them.
  await ui.clickButton("View tool details");
  const shown = await waitFor(() => ui.text('[data-testid="tool-result"]'), { what: "the tool's result in its details" });
  assert.equal(shown, toolMessage.content);
  await p.exec(`document.querySelector('[data-testid="tool-result"]').scrollIntoView({ block: "center" })`);
  await screenshot(p, "chat-multi-block-result");

  // The server's text resource, embedded in the result, reaches the model as its text under its URI.
  const asked = (await completions()).length;
  await ask(ui, p, "call get-resource-reference");
  await waitFor(() => bodyHas(p, "Tool result: Returning resource reference"), { what: "the answer after the resource", timeout: 30000 });
  const resourceMessage = (await completions()).slice(asked)[1].body.messages.at(-1);
  assert.equal(resourceMessage.role, "tool");
  assert.match(
    resourceMessage.content,
    /^Returning resource reference for Resource 1:\n\n\[embedded resource: demo:\/\/resource\/dynamic\/text\/1, text\/plain\]\nResource 1: This is a plaintext resource created at .+\n\nYou can access this resource using the URI: demo:\/\/resource\/dynamic\/text\/1$/,
  );
  await p.exec(`[...document.querySelectorAll("button")].filter((b) => b.textContent === "View tool details").at(-1).click()`);
  const details = await waitFor(
    () => p.exec(`const shown = document.querySelectorAll('[data-testid="tool-result"]'); return shown.length === 2 && shown[1].textContent`),
    { what: "the resource call's details" },
  );
  assert.equal(details, resourceMessage.content);
  await p.exec(`document.querySelectorAll('[data-testid="tool-result"]')[1].scrollIntoView({ block: "center" })`);
  await screenshot(p, "chat-embedded-resource-result");
});
