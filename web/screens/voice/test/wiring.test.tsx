import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("@/clients/analytics/analytics", () => ({ trackEvent: vi.fn(), trackPageView: vi.fn() }));

import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { browserRecognizer, speechPlayer, type AudioLike, type BrowserRecognition } from "../browser-voice";
import { VOICE_DEFAULTS } from "../presets";
import type { SpeechClient } from "../speech-client";
import { useVoice } from "../use-voice";
import { useVoiceChoiceStore } from "../voice-store";

/** A recognizer class that records its instances; the test speaks through them. */
function scriptedRecognition() {
  const made: (BrowserRecognition & { started: boolean; stopped: boolean })[] = [];
  class Scripted {
    lang = "";
    continuous = true;
    interimResults = false;
    onresult: BrowserRecognition["onresult"] = null;
    onend: BrowserRecognition["onend"] = null;
    onerror: BrowserRecognition["onerror"] = null;
    started = false;
    stopped = false;
    constructor() {
      made.push(this);
    }
    start() {
      this.started = true;
    }
    stop() {
      this.stopped = true;
      this.onend?.();
    }
  }
  const say = (rec: BrowserRecognition, texts: string[], isFinal: boolean, resultIndex = 0) =>
    rec.onresult?.({ resultIndex, results: texts.map((t) => ({ isFinal, 0: { transcript: t } })) });
  return { Ctor: Scripted, made, say };
}

describe("the page's recognizer", () => {
  test("single utterances with interim results; results from the event's index; only a natural end is passed on", () => {
    const { Ctor, made, say } = scriptedRecognition();
    const r = browserRecognizer(Ctor);
    const heard: unknown[] = [];
    let ends = 0;
    r.onResult = (x) => heard.push(x);
    r.onEnd = () => ends++;
    r.start("de-DE");
    expect(made[0]).toMatchObject({ lang: "de-DE", continuous: false, interimResults: true, started: true });
    say(made[0], ["old ", "hallo ", "welt"], false, 1);
    say(made[0], ["hallo welt"], true);
    expect(heard).toEqual([
      { text: "hallo welt", isFinal: false },
      { text: "hallo welt", isFinal: true },
    ]);
    r.stop();
    expect(made[0].stopped).toBe(true);
    expect(ends).toBe(0);
    r.start("de-DE");
    made[1].onend?.();
    expect(ends).toBe(1);
  });
});

function fakeAudio() {
  const made: (AudioLike & { url: string; paused: boolean })[] = [];
  const makeAudio = (url: string) => {
    const audio = { url, paused: false, onended: null, onerror: null, play: () => Promise.resolve(), pause() { this.paused = true; } };
    made.push(audio);
    return audio;
  };
  return { made, makeAudio };
}

describe("the speech player", () => {
  const urls = () => {
    const revoked: string[] = [];
    let n = 0;
    return { revoked, create: () => `blob:${++n}`, revoke: (u: string) => revoked.push(u) };
  };

  test("plays the service's audio, ends when it ends, and frees its address", async () => {
    const speech = vi.fn(async () => new Blob(["ID3"]));
    const audio = fakeAudio();
    const objectUrls = urls();
    const player = speechPlayer({
      client: { speech } as unknown as SpeechClient,
      key: () => "k",
      voice: () => ({ voiceId: "v1", voiceModel: "m1" }),
      makeAudio: audio.makeAudio,
      objectUrls,
    });
    const done = player.play("hello");
    await waitFor(() => expect(audio.made).toHaveLength(1));
    expect(speech).toHaveBeenCalledWith("k", "v1", "hello", "m1");
    audio.made[0].onended?.();
    await done;
    expect(objectUrls.revoked).toEqual(["blob:1"]);
  });

  test("stopping while the audio is fetched plays nothing; a playback error rejects", async () => {
    let answer: (b: Blob) => void = () => {};
    const audio = fakeAudio();
    const player = speechPlayer({
      client: { speech: () => new Promise<Blob>((r) => (answer = r)) } as unknown as SpeechClient,
      key: () => "k",
      voice: () => ({ voiceId: "v", voiceModel: "m" }),
      makeAudio: audio.makeAudio,
      objectUrls: urls(),
    });
    const first = player.play("one");
    player.stop();
    answer(new Blob(["x"]));
    await first;
    expect(audio.made).toHaveLength(0);

    const second = player.play("two");
    answer(new Blob(["x"]));
    await waitFor(() => expect(audio.made).toHaveLength(1));
    audio.made[0].onerror?.();
    await expect(second).rejects.toThrow("Audio playback failed");
  });
});

describe("voice in the chat page", () => {
  const globals = window as unknown as Record<string, unknown>;
  let fetches: { url: string; body: { text: string; model_id: string } }[];
  let audios: ReturnType<typeof fakeAudio>;

  beforeEach(() => {
    localStorage.clear();
    useVoiceChoiceStore.setState({ ...VOICE_DEFAULTS, loaded: true });
    useLumbraStore.setState({ elevenLabsApiKey: "speech-key" });
    fetches = [];
    audios = fakeAudio();
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        fetches.push({ url, body: JSON.parse(String(init.body)) });
        return new Response(new Blob(["ID3"]), { status: 200 });
      }),
    );
    vi.stubGlobal(
      "Audio",
      vi.fn(function (this: unknown, url: string) {
        return audios.makeAudio(url);
      }),
    );
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:a", revokeObjectURL: () => {} }));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete globals.__QUILLORY_SHELL__;
    delete globals.webkitSpeechRecognition;
  });

  test("in the desktop app the start buttons only open the notice: nothing listens or reads aloud", async () => {
    globals.__QUILLORY_SHELL__ = {};
    const { Ctor, made } = scriptedRecognition();
    globals.webkitSpeechRecognition = Ctor;
    const { result, rerender } = renderHook(({ messages }) => useVoice(() => {}, messages), {
      initialProps: { messages: [] as { role: string; content: string }[] },
    });
    act(() => result.current.start(true));
    expect(result.current.unavailableOpen).toBe(true);
    expect(result.current.state).toMatchObject({ voiceOverlayOpen: false, voiceModeEnabled: false, llmState: "idle" });
    rerender({ messages: [{ role: "assistant", content: "Hello there" }] });
    await new Promise((r) => setTimeout(r, 20));
    expect(made).toHaveLength(0);
    expect(fetches).toHaveLength(0);
    act(() => result.current.closeUnavailable());
    expect(result.current.unavailableOpen).toBe(false);
  });

  test("in a browser: greeting, listening, what is heard is sent, the answer is read, and end stops it all", async () => {
    const { Ctor, made, say } = scriptedRecognition();
    globals.webkitSpeechRecognition = Ctor;
    const sent: string[] = [];
    const { result, rerender } = renderHook(({ messages }) => useVoice((t) => sent.push(t), messages), {
      initialProps: { messages: [] as { role: string; content: string }[] },
    });
    act(() => result.current.start(true));
    // The large button applies the English preset before the greeting.
    await waitFor(() => expect(fetches).toHaveLength(1));
    expect(fetches[0].url).toMatch(/\/v1\/text-to-speech\/21m00Tcm4TlvDq8ikWAM\/stream$/);
    expect(fetches[0].body).toMatchObject({ text: "Hi! How can I help you today?", model_id: "eleven_flash_v2_5" });
    expect(result.current.state).toMatchObject({ voiceOverlayOpen: true, llmState: "speaking" });
    expect(result.current.statusLine).toBe("Hi! How can I help you today?");

    await waitFor(() => expect(audios.made).toHaveLength(1));
    act(() => audios.made[0].onended?.());
    await waitFor(() => expect(made).toHaveLength(1));
    expect(made[0].lang).toBe("en-US");
    expect(result.current.statusLine).toBe("Listening...");

    act(() => say(made[0], ["list my tools "], true));
    expect(result.current.statusLine).toBe("list my tools ");
    await waitFor(() => expect(sent).toEqual(["list my tools"]));
    expect(result.current.state.llmState).toBe("thinking");
    expect(made[0].stopped).toBe(true);

    rerender({ messages: [{ role: "user", content: "list my tools" }, { role: "assistant", content: "**Two** tools." }] });
    await waitFor(() => expect(fetches).toHaveLength(2));
    expect(fetches[1].body.text).toBe("Two tools.");
    await waitFor(() => expect(audios.made).toHaveLength(2));

    act(() => result.current.end());
    expect(audios.made[1].paused).toBe(true);
    expect(result.current.state).toMatchObject({ voiceOverlayOpen: false, voiceModeEnabled: false, llmState: "idle" });
  });
});
