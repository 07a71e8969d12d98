// The page's own speech recognizer and an audio player fed by the speech
// service, in the shapes the voice conversation uses.
import type { Recognizer, SpeechPlayer } from "./voice-machine";
import type { SpeechClient } from "./speech-client";

interface RecognitionAlternative {
  transcript: string;
}
interface RecognitionResultLike {
  isFinal: boolean;
  0: RecognitionAlternative;
}
interface RecognitionEventLike {
  resultIndex: number;
  results: ArrayLike<RecognitionResultLike>;
}
export interface BrowserRecognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((event: RecognitionEventLike) => void) | null;
  onend: (() => void) | null;
  onerror: ((event: { error: string }) => void) | null;
  start(): void;
  stop(): void;
}
export type RecognitionConstructor = new () => BrowserRecognition;

/** The page's recognizer class, or null where the browser has none. */
export function recognitionConstructor(win: unknown = typeof window === "undefined" ? undefined : window): RecognitionConstructor | null {
  const w = win as { SpeechRecognition?: RecognitionConstructor; webkitSpeechRecognition?: RecognitionConstructor } | undefined;
  return w?.SpeechRecognition ?? w?.webkitSpeechRecognition ?? null;
}

/** One recognition per start: single utterances with interim results. */
export function browserRecognizer(Ctor: RecognitionConstructor): Recognizer {
  let current: BrowserRecognition | null = null;
  const recognizer: Recognizer = {
    onResult: null,
    onEnd: null,
    onError: null,
    start(language) {
      const rec = new Ctor();
      rec.lang = language;
      rec.continuous = false;
      rec.interimResults = true;
      rec.onresult = (event) => {
        let text = "";
        let isFinal = false;
        for (let i = event.resultIndex; i < event.results.length; i++) {
          text += event.results[i][0].transcript;
          if (event.results[i].isFinal) isFinal = true;
        }
        recognizer.onResult?.({ text, isFinal });
      };
      // Only the end of the recognition in use counts: one stopped on purpose is not restarted.
      rec.onend = () => {
        if (current !== rec) return;
        current = null;
        recognizer.onEnd?.();
      };
      rec.onerror = (event) => recognizer.onError?.(event.error);
      current = rec;
      try {
        rec.start();
      } catch (error) {
        current = null;
        console.warn("[Voice] Speech recognition did not start:", error instanceof Error ? error.message : String(error));
        recognizer.onEnd?.();
      }
    },
    stop() {
      const rec = current;
      current = null;
      try {
        rec?.stop();
      } catch {
        // already ended
      }
    },
  };
  return recognizer;
}

export interface AudioLike {
  onended: (() => void) | null;
  onerror: (() => void) | null;
  play(): Promise<void>;
  pause(): void;
}

export interface PlayerOptions {
  client: SpeechClient;
  key: () => string | null;
  voice: () => { voiceId: string; voiceModel: string };
  makeAudio?: (url: string) => AudioLike;
  objectUrls?: { create(blob: Blob): string; revoke(url: string): void };
}

/**
 * Reads a text aloud: the service's audio is fetched with the key header and
 * played from a blob address. Stopping ends the current reading at once.
 */
export function speechPlayer(options: PlayerOptions): SpeechPlayer {
  const makeAudio = options.makeAudio ?? ((url: string) => new Audio(url) as AudioLike);
  const urls = options.objectUrls ?? { create: (b: Blob) => URL.createObjectURL(b), revoke: (u: string) => URL.revokeObjectURL(u) };
  let audio: AudioLike | null = null;
  let url: string | null = null;
  let finish: (() => void) | null = null;
  let generation = 0;
  const release = () => {
    if (url) urls.revoke(url);
    url = null;
    audio = null;
    finish = null;
  };
  return {
    async play(text) {
      const mine = ++generation;
      const key = options.key();
      if (!key) throw new Error("No speech key");
      const { voiceId, voiceModel } = options.voice();
      const blob = await options.client.speech(key, voiceId, text, voiceModel);
      if (mine !== generation) return;
      url = urls.create(blob);
      const player = makeAudio(url);
      audio = player;
      await new Promise<void>((resolve, reject) => {
        finish = resolve;
        player.onended = () => {
          release();
          resolve();
        };
        player.onerror = () => {
          release();
          reject(new Error("Audio playback failed"));
        };
        player.play().catch((error: unknown) => {
          release();
          reject(error instanceof Error ? error : new Error(String(error)));
        });
      });
    },
    stop() {
      generation += 1;
      const done = finish;
      audio?.pause();
      release();
      done?.();
    },
  };
}
