// Requests to the text-to-speech service. The key travels only in the
// "xi-api-key" header and is never written to a log line.
import { speechBaseUrl } from "@/config/build-settings";
export { SPEECH_KEY_PAGE_URL } from "@/config/build-settings";

export interface SpeechModel {
  model_id: string;
  name: string;
  languages?: { language_id: string; name: string }[];
}

export interface SpeechVoice {
  voice_id: string;
  name: string;
  category: "user" | "shared";
  labels?: Record<string, string>;
  accent?: string;
}

type Fetch = typeof fetch;

export interface SpeechClientOptions {
  baseUrl?: string;
  fetchImpl?: Fetch;
}

/** The two-letter codes the shared-voice list is asked for; any other code asks for English. */
const SHARED_VOICE_LANGUAGES = new Set(["en", "hi", "es", "fr", "de", "ja", "ko", "zh", "pt", "it"]);

export function sharedVoiceLanguage(outputLanguage: string): string {
  const code = outputLanguage.slice(0, 2).toLowerCase();
  return SHARED_VOICE_LANGUAGES.has(code) ? code : "en";
}

export function createSpeechClient({ baseUrl = speechBaseUrl(), fetchImpl }: SpeechClientOptions = {}) {
  const base = baseUrl.replace(/\/+$/, "");
  const doFetch: Fetch = (input, init) => (fetchImpl ?? fetch)(input, init);
  const get = async (path: string, key: string): Promise<unknown> => {
    const res = await doFetch(`${base}${path}`, { headers: { "xi-api-key": key } });
    if (!res.ok) throw new Error(`Speech service error: ${res.status}`);
    return res.json();
  };

  return {
    /** The account's own voices ("/v1/voices"), as the settings page lists them. */
    async accountVoices(key: string): Promise<SpeechVoice[]> {
      const answer = (await get("/v1/voices", key)) as { voices?: unknown };
      if (!Array.isArray(answer?.voices)) return [];
      return (answer.voices as Record<string, unknown>[]).map((v) => ({
        voice_id: String(v.voice_id ?? ""),
        name: String(v.name ?? ""),
        category: "user",
        labels: (v.labels as Record<string, string>) ?? undefined,
      }));
    },

    /** The account's voices followed by the shared ones for a language; a failed list counts as none. */
    async voicesFor(key: string, outputLanguage: string): Promise<SpeechVoice[]> {
      const language = sharedVoiceLanguage(outputLanguage);
      const [own, shared] = await Promise.all([
        this.accountVoices(key).catch(() => [] as SpeechVoice[]),
        get(`/v1/shared-voices?language=${encodeURIComponent(language)}&page_size=50`, key)
          .then((answer) => {
            const list = (answer as { voices?: unknown })?.voices;
            if (!Array.isArray(list)) return [] as SpeechVoice[];
            return (list as Record<string, unknown>[]).map<SpeechVoice>((v) => {
              const accent = typeof v.accent === "string" && v.accent ? v.accent : typeof v.language === "string" ? v.language : undefined;
              return { voice_id: String(v.voice_id ?? ""), name: String(v.name ?? ""), category: "shared", accent };
            });
          })
          .catch(() => [] as SpeechVoice[]),
      ]);
      return [...own, ...shared];
    },

    /** The service's models; a failed request gives none. */
    async models(key: string): Promise<SpeechModel[]> {
      try {
        const answer = await get("/v1/models", key);
        return Array.isArray(answer) ? (answer as SpeechModel[]) : [];
      } catch {
        return [];
      }
    },

    /** The audio of a text, read by a voice; throws "TTS failed: {status}" on an error answer. */
    async speech(key: string, voiceId: string, text: string, modelId: string): Promise<Blob> {
      const res = await doFetch(`${base}/v1/text-to-speech/${encodeURIComponent(voiceId)}/stream`, {
        method: "POST",
        headers: { "xi-api-key": key, "Content-Type": "application/json" },
        body: JSON.stringify({ text, model_id: modelId, voice_settings: { stability: 0.5, similarity_boost: 0.75 } }),
      });
      if (!res.ok) throw new Error(`TTS failed: ${res.status}`);
      return res.blob();
    },
  };
}

export type SpeechClient = ReturnType<typeof createSpeechClient>;

/** A voice as an option text: its name and accent, or "(Shared)" for a shared voice without one. */
export function voiceLabel(voice: SpeechVoice): string {
  const accent = voice.accent ?? voice.labels?.accent;
  if (accent) return `${voice.name} (${accent})`;
  return voice.category === "shared" ? `${voice.name} (Shared)` : voice.name;
}

/** The account's voices, as the settings page lists them; a refusal throws. */
export function fetchVoices(apiKey: string, base: string = speechBaseUrl()): Promise<SpeechVoice[]> {
  return createSpeechClient({ baseUrl: base }).accountVoices(apiKey);
}
