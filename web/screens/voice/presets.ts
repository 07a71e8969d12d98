// Voice presets by reply language: the speech model, voice and recognition
// language that suit it, and the greeting spoken when the voice overlay opens.

export interface VoicePreset {
  model: string;
  voice: string;
  input: string;
  name: string;
  greeting: string;
}

export const LANG_PRESETS: Record<string, VoicePreset> = {
  en: { model: "eleven_flash_v2_5", voice: "21m00Tcm4TlvDq8ikWAM", input: "en-US", name: "English", greeting: "Hi! How can I help you today?" },
  hi: { model: "eleven_multilingual_v2", voice: "C2S5J6WvmHnrQWjUu6Rg", input: "hi-IN", name: "Hindi", greeting: "नमस्ते! मैं आज आपकी कैसे मदद कर सकता हूं?" },
  es: { model: "eleven_multilingual_v2", voice: "ErXwobaYiN019PkySvjV", input: "es-ES", name: "Spanish", greeting: "¡Hola! ¿Cómo puedo ayudarte hoy?" },
  fr: { model: "eleven_multilingual_v2", voice: "CwhRBWXzGAHq8TQ4Fs17", input: "fr-FR", name: "French", greeting: "Bonjour! Comment puis-je vous aider aujourd'hui?" },
  de: { model: "eleven_multilingual_v2", voice: "EXAVITQu4vr4xnSDxMaL", input: "de-DE", name: "German", greeting: "Hallo! Wie kann ich Ihnen heute helfen?" },
  ja: { model: "eleven_multilingual_v2", voice: "MF3mGyEYCl7XYWbV9V6O", input: "ja-JP", name: "Japanese", greeting: "こんにちは！今日はどのようにお手伝いできますか？" },
  zh: { model: "eleven_multilingual_v2", voice: "TxGEqnHWrfWFTfGW9XjX", input: "zh-CN", name: "Chinese", greeting: "你好！我今天能帮你什么？" },
};

/** A language without a preset speaks with the English one. */
export function presetFor(code: string): VoicePreset {
  return LANG_PRESETS[code] ?? LANG_PRESETS.en;
}

export const VOICE_STORAGE_KEYS = {
  voiceModel: "voice_model",
  outputLanguage: "output_language",
  inputLanguage: "input_language",
  voiceId: "voice_id",
} as const;

export const VOICE_DEFAULTS = {
  voiceModel: "eleven_multilingual_v2",
  outputLanguage: "en",
  inputLanguage: "en-US",
  voiceId: "21m00Tcm4TlvDq8ikWAM",
} as const;

export type VoiceChoice = { [K in keyof typeof VOICE_DEFAULTS]: string };

/** The four voice keys as stored, each falling back to its default. */
export function readVoiceChoice(storage: Pick<Storage, "getItem"> = localStorage): VoiceChoice {
  const read = (key: keyof VoiceChoice) => storage.getItem(VOICE_STORAGE_KEYS[key]) || VOICE_DEFAULTS[key];
  return {
    voiceModel: read("voiceModel"),
    outputLanguage: read("outputLanguage"),
    inputLanguage: read("inputLanguage"),
    voiceId: read("voiceId"),
  };
}

export function storeVoiceChoice(choice: VoiceChoice, storage: Pick<Storage, "setItem"> = localStorage): void {
  for (const key of Object.keys(VOICE_STORAGE_KEYS) as (keyof VoiceChoice)[]) storage.setItem(VOICE_STORAGE_KEYS[key], choice[key]);
}

/** The choice a preset makes for a reply language. */
export function choiceForLanguage(code: string): VoiceChoice {
  const preset = presetFor(code);
  return { voiceModel: preset.model, outputLanguage: code, inputLanguage: preset.input, voiceId: preset.voice };
}
