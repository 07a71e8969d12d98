"use client";

// The voice dialogs: why the desktop app has no voice conversation, and the
// choice of speech model, languages and voice.
import { useEffect, useState } from "react";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import type { VoiceChoice } from "./presets";
import { createSpeechClient, voiceLabel, type SpeechModel, type SpeechVoice } from "./speech-client";
import { useVoiceChoiceStore } from "./voice-store";

/**
 * Inside the desktop app the page has no speech recognizer and reads nothing
 * aloud, and its address is the app's own, which no browser can open: the
 * dialog says what is so and offers nothing that would not happen.
 */
export function VoiceUnavailableDialog({ onClose }: { onClose: () => void }) {
  const panel = useModal<HTMLDivElement>(onClose);
  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(onClose)}>
      <div ref={panel} className="card w-full max-w-md p-6" role="dialog" aria-modal="true" aria-label="Voice Input Unavailable">
        <h4 className="mb-2 font-semibold">Voice Input Unavailable</h4>
        <p className="mb-2 text-sm text-muted-foreground">
          Speech recognition requires browser APIs not available in the desktop app.
        </p>
        <p className="text-sm text-muted-foreground">
          Voice conversations, with answers read aloud, work when the interface runs in a web browser. Here, type your
          messages in the chat.
        </p>
        <div className="mt-4 flex justify-end">
          <button type="button" className="btn btn-primary" onClick={onClose}>
            Continue without voice
          </button>
        </div>
      </div>
    </div>
  );
}

const FALLBACK_MODELS = [
  { id: "eleven_multilingual_v2", name: "Multilingual v2" },
  { id: "eleven_flash_v2_5", name: "Flash v2.5" },
  { id: "eleven_turbo_v2_5", name: "Turbo v2.5" },
];
const FALLBACK_LANGUAGES = [
  ["en", "English"],
  ["hi", "Hindi"],
  ["es", "Spanish"],
  ["fr", "French"],
  ["de", "German"],
  ["ja", "Japanese"],
  ["ko", "Korean"],
  ["zh", "Chinese"],
  ["pt", "Portuguese"],
  ["it", "Italian"],
];
const FALLBACK_VOICES = [
  { id: "21m00Tcm4TlvDq8ikWAM", label: "Rachel (English)" },
  { id: "EXAVITQu4vr4xnSDxMaL", label: "Bella (English)" },
];
export const INPUT_LANGUAGES = [
  ["en-US", "English (US)"],
  ["en-GB", "English (UK)"],
  ["hi-IN", "Hindi"],
  ["es-ES", "Spanish"],
  ["fr-FR", "French"],
  ["de-DE", "German"],
  ["ja-JP", "Japanese"],
  ["ko-KR", "Korean"],
  ["zh-CN", "Chinese (Mandarin)"],
  ["pt-BR", "Portuguese (Brazil)"],
  ["it-IT", "Italian"],
];

/** Edits a copy of the voice choice; "Save Settings" hands it to the voice store, which stores it. */
export function VoiceSettingsDialog({ onClose }: { onClose: () => void }) {
  const key = useLumbraStore((s) => s.elevenLabsApiKey);
  const [choice, setChoice] = useState<VoiceChoice>(() => {
    const store = useVoiceChoiceStore.getState();
    store.load();
    const { voiceModel, outputLanguage, inputLanguage, voiceId } = useVoiceChoiceStore.getState();
    return { voiceModel, outputLanguage, inputLanguage, voiceId };
  });
  const [models, setModels] = useState<SpeechModel[]>([]);
  const [voices, setVoices] = useState<SpeechVoice[]>([]);
  const [loading, setLoading] = useState(false);
  const [loadingVoices, setLoadingVoices] = useState(false);
  const panel = useModal<HTMLDivElement>(onClose);

  useEffect(() => {
    if (!key) return;
    let live = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the loading line is raised as the fetch it covers starts
    setLoading(true);
    createSpeechClient()
      .models(key)
      .then((list) => live && setModels(list))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [key]);

  useEffect(() => {
    if (!key) return;
    let live = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the loading line is raised as the fetch it covers starts
    setLoadingVoices(true);
    createSpeechClient()
      .voicesFor(key, choice.outputLanguage)
      .then((list) => live && setVoices(list))
      .finally(() => live && setLoadingVoices(false));
    return () => {
      live = false;
    };
  }, [key, choice.outputLanguage]);

  const speechModels = models.filter((m) => m.model_id.includes("eleven"));
  const modelOptions = speechModels.length > 0 ? speechModels.map((m) => ({ id: m.model_id, name: m.name })) : FALLBACK_MODELS;
  const chosenModel = speechModels.find((m) => m.model_id === choice.voiceModel);
  const languageOptions =
    chosenModel?.languages && chosenModel.languages.length > 0
      ? chosenModel.languages.map((l) => [l.language_id, l.name])
      : FALLBACK_LANGUAGES;
  const voiceOptions = voices.length > 0 ? voices.map((v) => ({ id: v.voice_id, label: voiceLabel(v) })) : FALLBACK_VOICES;
  const set = (patch: Partial<VoiceChoice>) => setChoice((c) => ({ ...c, ...patch }));

  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(onClose)}>
      <div ref={panel} className="card w-full max-w-md space-y-3 p-6" role="dialog" aria-modal="true" aria-label="Voice Settings">
        <h4 className="font-semibold">Voice Settings</h4>
        {loading ? (
          <p className="text-sm text-muted-foreground">Loading voice options...</p>
        ) : (
          <>
            <Field label="TTS Model" value={choice.voiceModel} onChange={(v) => set({ voiceModel: v })} options={modelOptions.map((m) => [m.id, m.name])} />
            <Field label="Output Language (TTS)" value={choice.outputLanguage} onChange={(v) => set({ outputLanguage: v })} options={languageOptions} />
            <Field label="Voice Character" value={choice.voiceId} onChange={(v) => set({ voiceId: v })} options={voiceOptions.map((v) => [v.id, v.label])} />
            <p className="text-xs text-muted-foreground">
              {loadingVoices ? "Loading voices..." : `${voices.length} voices for ${choice.outputLanguage.toUpperCase()}`}
            </p>
            <Field label="Input Language (Speech Recognition)" value={choice.inputLanguage} onChange={(v) => set({ inputLanguage: v })} options={INPUT_LANGUAGES} />
            <p className="text-xs text-muted-foreground">Language for voice input (what you speak)</p>
          </>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              useVoiceChoiceStore.getState().setChoice(choice);
              onClose();
            }}
          >
            Save Settings
          </button>
        </div>
      </div>
    </div>
  );
}

function Field({ label, value, onChange, options }: { label: string; value: string; onChange: (v: string) => void; options: string[][] }) {
  return (
    <label className="block text-sm">
      <span className="mb-1 block font-medium">{label}</span>
      <select className="input w-full" aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map(([id, name]) => (
          <option key={id} value={id}>
            {name}
          </option>
        ))}
      </select>
    </label>
  );
}
