import { describe, expect, test, vi } from "vitest";
import { choiceForLanguage, presetFor, readVoiceChoice } from "../presets";
import { simplifyForSpeech } from "../simplify";
import { createSpeechClient, sharedVoiceLanguage, voiceLabel } from "../speech-client";
import { VoiceMachine, type Recognizer, type SpeechPlayer } from "../voice-machine";

describe("speech simplification", () => {
  test.each([
    ["empty", "", ""],
    ["code block and inline code", "Run this:\n```js\nconsole.log(1)\n```\nthen `npm start` now", "Run this:, I've included code in the chat., then now"],
    ["marks, headings and links", "# Title\n**Bold** and *italic* and __b__ see [docs](https://x.test)", "Title, Bold and italic and b see docs"],
    ["snake_case names survive", "Call get_widget_examples now", "Call get_widget_examples now"],
    ["one to three bullets", "Pick:\n- **Red** one\n- Blue\nDone", "Pick:, 2 options: Red one and others. Done"],
    ["more than three bullets", "- Paris (CDG)\n- Rome\n- Oslo\n- Bern\n- Kyiv", "I found 5 items, including Paris and Rome."],
    ["more than three steps", "1. Open\n2. Read\n3. Edit\n4. Save", "4 steps, starting with: Open."],
    ["few steps lose their numbers", "1. Open\n2. Save", "Open, Save"],
    ["capital codes and paragraphs", "Flights from (JFK) today\n\nAnd more", "Flights from today. And more"],
  ])("%s", (_label, input, spoken) => {
    expect(simplifyForSpeech(input)).toBe(spoken);
  });

  test.each([
    ["a table with outer pipes", "It is warm:\n\n| Temp | City |\n|------|------|\n| 20 | Rome |\n| 25 | Oslo |\n\nEnjoy.", "It is warm:. Enjoy. Check the chat for table details."],
    ["a table without outer pipes", "Temp | City\n:---|---:\n20 | Rome\nDone", "Done Check the chat for table details."],
    ["a stray pipe outside a table", "Use a | b here", "Use a b here Check the chat for table details."],
  ])("%s: read without its cells, pointing to the chat", (_label, input, spoken) => {
    expect(simplifyForSpeech(input)).toBe(spoken);
  });

  test("100 words are cut to 80 and an offer of more", () => {
    const words = Array.from({ length: 100 }, (_, i) => `w${i}`);
    expect(simplifyForSpeech(words.join(" "))).toBe(`${words.slice(0, 80).join(" ")}. Would you like more details?`);
  });
});

describe("presets and choices", () => {
  test("a language without a preset speaks English; a choice takes the preset's model, voice and input", () => {
    expect(presetFor("ko").name).toBe("English");
    expect(choiceForLanguage("de")).toEqual({ voiceModel: "eleven_multilingual_v2", outputLanguage: "de", inputLanguage: "de-DE", voiceId: "EXAVITQu4vr4xnSDxMaL" });
    const stored = new Map([["output_language", "fr"]]);
    expect(readVoiceChoice({ getItem: (k) => stored.get(k) ?? null })).toEqual({
      voiceModel: "eleven_multilingual_v2",
      outputLanguage: "fr",
      inputLanguage: "en-US",
      voiceId: "21m00Tcm4TlvDq8ikWAM",
    });
  });

  test("shared-voice language and voice labels", () => {
    expect(["pt-BR", "it", "sv", ""].map(sharedVoiceLanguage)).toEqual(["pt", "it", "en", "en"]);
    expect(voiceLabel({ voice_id: "1", name: "Ann", category: "shared" })).toBe("Ann (Shared)");
    expect(voiceLabel({ voice_id: "1", name: "Ann", category: "user", labels: { accent: "british" } })).toBe("Ann (british)");
  });
});

describe("speech client", () => {
  test("voices: own then shared with the key header; a failing list counts as none", async () => {
    const seen: { url: string; key: string | null }[] = [];
    const fetchImpl = vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
      seen.push({ url: String(url), key: new Headers(init?.headers).get("xi-api-key") });
      if (String(url).includes("shared-voices")) return new Response("nope", { status: 500 });
      return Response.json({ voices: [{ voice_id: "v1", name: "Own", labels: { accent: "irish" } }] });
    }) as unknown as typeof fetch;
    const client = createSpeechClient({ baseUrl: "http://127.0.0.1:1/", fetchImpl });
    const voices = await client.voicesFor("k-123", "es");
    expect(voices.map(voiceLabel)).toEqual(["Own (irish)"]);
    expect(seen.map((s) => s.url).sort()).toEqual([
      "http://127.0.0.1:1/v1/shared-voices?language=es&page_size=50",
      "http://127.0.0.1:1/v1/voices",
    ]);
    expect(seen.every((s) => s.key === "k-123")).toBe(true);
  });

  test("text to speech: body and the error text", async () => {
    let body: unknown;
    const fetchImpl = (async (_url: RequestInfo | URL, init?: RequestInit) => {
      body = JSON.parse(String(init?.body));
      return new Response("", { status: 401 });
    }) as typeof fetch;
    await expect(createSpeechClient({ fetchImpl }).speech("k", "voice", "Hi", "m1")).rejects.toThrow("TTS failed: 401");
    expect(body).toEqual({ text: "Hi", model_id: "m1", voice_settings: { stability: 0.5, similarity_boost: 0.75 } });
  });
});

function scripted() {
  const recognizer: Recognizer & { starts: string[]; stops: number; running: boolean } = {
    starts: [],
    stops: 0,
    running: false,
    start(language) {
      this.starts.push(language);
      this.running = true;
    },
    stop() {
      this.stops += 1;
      this.running = false;
    },
    onResult: null,
    onEnd: null,
    onError: null,
  };
  let finish: (() => void) | null = null;
  const played: string[] = [];
  const player: SpeechPlayer & { stopped: number } = {
    stopped: 0,
    play(text) {
      played.push(text);
      return new Promise<void>((resolve) => (finish = resolve));
    },
    stop() {
      this.stopped += 1;
    },
  };
  const timers: { fn: () => void; ms: number }[] = [];
  const sent: string[] = [];
  const alerts: string[] = [];
  const machine = new VoiceMachine({
    recognizer,
    player,
    send: (t) => sent.push(t),
    alert: (t) => alerts.push(t),
    inputLanguage: () => "en-US",
    outputLanguage: () => "en",
    hasKey: () => true,
    inShell: false,
    setTimer: (fn, ms) => timers.push({ fn, ms }),
    clearTimer: () => {},
  });
  const runTimers = () => timers.splice(0).forEach((t) => t.fn());
  // A stopped recognizer hears nothing.
  const hear = (text: string, isFinal: boolean) => {
    if (!recognizer.running) throw new Error(`"${text}" spoken while the recognizer is stopped`);
    recognizer.onResult!({ text, isFinal });
  };
  return { machine, recognizer, player, played, sent, alerts, runTimers, hear, finish: () => finish?.() };
}

describe("voice conversation", () => {
  test("greeting, listening, sending after a final text, reading the answer, interrupting it", async () => {
    const s = scripted();
    s.machine.openOverlay();
    expect(s.machine.get()).toMatchObject({ llmState: "speaking", spokenText: "Hi! How can I help you today?", voiceModeEnabled: true });
    expect(s.recognizer.starts).toEqual(["en-US"]);
    s.finish();
    await Promise.resolve();
    expect(s.machine.get().llmState).toBe("listening");
    expect([s.recognizer.starts, s.recognizer.running]).toEqual([["en-US"], true]);

    s.hear("add two", false);
    expect(s.machine.statusLine()).toBe("add two");
    s.hear(" add two and three ", true);
    s.runTimers();
    expect(s.sent).toEqual(["add two and three"]);
    expect(s.machine.get().llmState).toBe("thinking");
    expect([s.recognizer.stops, s.recognizer.running]).toEqual([1, false]);

    s.machine.messagesChanged([{ role: "user", content: "add" }, { role: "assistant", content: "**Five**" }]);
    expect(s.played.at(-1)).toBe("Five");
    expect(s.machine.get().llmState).toBe("speaking");
    s.hear(" ", false);
    expect(s.machine.get().llmState).toBe("speaking");
    s.hear("stop", false);
    expect(s.machine.get()).toMatchObject({ llmState: "listening", spokenText: "" });
    expect(s.player.stopped).toBeGreaterThan(0);
    // The interrupted reading ending later changes nothing.
    s.finish();
    await Promise.resolve();
    expect(s.machine.get().llmState).toBe("listening");

    s.machine.end();
    expect(s.machine.get()).toMatchObject({ llmState: "idle", voiceOverlayOpen: false, voiceModeEnabled: false, hasSpokenGreeting: false });
  });

  test("recognition errors and restarts", () => {
    const s = scripted();
    s.machine.openOverlay();
    s.recognizer.onError!("no-speech");
    s.recognizer.onError!("network");
    expect(s.alerts).toEqual(["Network error during speech recognition. Please check your internet connection."]);
    s.recognizer.onError!("not-allowed");
    expect(s.machine.get().voiceInputDisabled).toBe(true);
    expect(s.alerts.at(-1)).toMatch(/^Microphone access denied/);
  });

  test("inside the desktop shell nothing is heard or read aloud", () => {
    const played: string[] = [];
    const recognizer = { start: vi.fn(), stop: vi.fn(), onResult: null, onEnd: null, onError: null };
    const machine = new VoiceMachine({
      recognizer,
      player: { play: async (t) => void played.push(t), stop: () => {} },
      send: () => {},
      alert: () => {},
      inputLanguage: () => "en-US",
      outputLanguage: () => "en",
      hasKey: () => true,
      inShell: true,
    });
    machine.openOverlay();
    machine.messagesChanged([{ role: "assistant", content: "hello" }]);
    expect(played).toEqual([]);
    expect(recognizer.start).not.toHaveBeenCalled();
  });
});
