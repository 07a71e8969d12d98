// The chat's Customize sidebar and voice button in the real window, as a new
// user meets them: signed in against the cloud and gateway stand-ins, with
// the SDK widget fixture connected.
import { test } from "node:test";
import assert from "node:assert/strict";
import { connectFixture, signInThroughStore } from "./lib/chat-setup.mjs";
import { waitFor } from "./lib/program.mjs";
import { startWithStandIns } from "./lib/stand-ins.mjs";

const COMPLETIONS = "POST /v1/chat/completions";

const bodyHas = (p, text) => p.exec("return document.body.textContent.includes(arguments[0])", [text]);

/** Clicks the sidebar entry or panel button whose own label is `label`. */
function clickLabelled(p, label, within = '[data-testid="customize-sidebar"]') {
  return p.exec(
    `const [label, within] = arguments;
     const b = [...document.querySelectorAll(within + " button")].find((b) => (b.firstElementChild?.textContent ?? b.textContent).trim() === label);
     if (!b) return false;
     b.click();
     return true;`,
    [label, within],
  );
}

test("a user customises the chat from its sidebar; in the desktop window voice only explains itself", async (t) => {
  const { gateway, cloud, p, ui } = await startWithStandIns(t);

  await connectFixture(p);
  await waitFor(() => p.exec(`return !!document.querySelector('nav a[href^="/chat"]')`), { what: "the navigation" });
  await p.exec(`document.querySelector('nav a[href^="/chat"]').click()`);
  await waitFor(() => bodyHas(p, "Sign in to use AI Chat"), { what: "the sign-in gate" });
  await signInThroughStore(p, cloud, gateway);
  await waitFor(() => bodyHas(p, "Welcome to Quillory"), { what: "the empty chat" });
  await waitFor(() => p.exec(`return !!document.querySelector('[data-testid="customize-sidebar"]')`), { what: "the Customize sidebar" });

  // AI Behavior: a prompt, a temperature and focus mode off, saved.
  assert.ok(await clickLabelled(p, "AI Behavior"));
  await waitFor(() => p.exec(`return !!document.querySelector('[role="region"][aria-label="AI Behavior"]')`), { what: "the AI Behavior panel" });
  await ui.type('textarea[aria-label="System Prompt"]', "Answer like a pirate.");
  await p.exec(
    `const slider = document.querySelector('input[aria-label="Temperature"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(slider, "1.5");
     slider.dispatchEvent(new Event("input", { bubbles: true }));
     document.querySelector('[role="switch"][aria-label="Lumbra Focus Mode"]').click();`,
  );
  await waitFor(async () => (await ui.text('[data-testid="temperature-value"]')) === "1.5", { what: "the slider's value" });
  await ui.clickButton("Save");
  assert.equal(await p.exec("return localStorage.getItem('chat_temperature')"), "1.5");

  // The language panel's choice goes out as the reply language.
  assert.ok(await clickLabelled(p, "Language"));
  assert.ok(await clickLabelled(p, "French", '[role="region"][aria-label="Languages"]'));
  assert.equal(await p.exec("return localStorage.getItem('input_language')"), "fr-FR");

  await gateway.script(COMPLETIONS, { reply: "Arr, ahoy." });
  await ui.type('textarea[placeholder="Ask something..."]', "hello");
  await p.exec(`document.querySelector('button[aria-label="Send"]').click()`);
  await waitFor(() => bodyHas(p, "Arr, ahoy."), { what: "the answer" });
  const sent = (await gateway.requests()).filter((r) => r.path === "/v1/chat/completions").at(-1).body;
  assert.equal(sent.temperature, 1.5);
  assert.equal(sent.guardrails_enabled, false);
  const system = sent.messages[0];
  assert.equal(system.role, "system");
  assert.match(system.content, /Answer like a pirate\./);
  assert.match(system.content, /Reply in French\./);

  // View Mode: the chat moves into a mobile frame.
  assert.ok(await clickLabelled(p, "View Mode"));
  assert.ok(await clickLabelled(p, "Mobile", '[role="region"][aria-label="View Mode"]'));
  const frame = await waitFor(
    () => p.exec(`const f = document.querySelector('[data-testid="device-frame"]'); return f && { d: f.dataset.dimension, w: f.style.width }`),
    { what: "the device frame" },
  );
  assert.deepEqual(frame, { d: "mobile", w: "375px" });
  assert.ok(await p.exec(`return !!document.querySelector('[data-testid="device-frame"] textarea[placeholder="Ask something..."]')`));

  // No voice controls without a speech key; with one, the desktop window explains why there is no voice.
  assert.equal(await p.exec(`return !!document.querySelector('button[aria-label="Voice input"]')`), false);
  await p.exec(`window.__quilloryStore.getState().setElevenLabsApiKey("speech-key-1")`);
  await waitFor(() => p.exec(`return !!document.querySelector('button[aria-label="Voice input"]')`), { what: "the voice button" });
  await p.exec(`document.querySelector('button[aria-label="Voice input"]').click()`);
  await waitFor(() => p.exec(`return !!document.querySelector('[role="dialog"][aria-label="Voice Input Unavailable"]')`), { what: "the notice" });
  assert.ok(await bodyHas(p, "Speech recognition requires browser APIs not available in the desktop app."));
  assert.equal(await p.exec(`return !!document.querySelector('[role="dialog"][aria-label="Voice Mode"]')`), false);
  await ui.clickButton("Continue without voice");
  await waitFor(async () => !(await p.exec(`return !!document.querySelector('[role="dialog"][aria-label="Voice Input Unavailable"]')`)), {
    what: "the notice closed",
  });
});
