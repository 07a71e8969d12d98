// `useVoiceChoiceStore`: the speech model, languages and voice, read from
// storage once when the page opens and written by the presets and the dialog.
import { create } from "zustand";
import { recordStorage } from "@/ui/storage-writes";
import { choiceForLanguage, LANG_PRESETS, readVoiceChoice, storeVoiceChoice, VOICE_DEFAULTS, type VoiceChoice } from "./presets";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// A refused write is told in the window; the choice still holds for this page life.
const voiceWrites = recordStorage(storage);

export interface VoiceChoiceState extends VoiceChoice {
  loaded: boolean;
  load(): void;
  /** Stores the four keys. */
  setChoice(choice: VoiceChoice): void;
  /** A reply language, with its preset's model, voice and recognition language when it has one. */
  chooseLanguage(code: string): void;
}

export const useVoiceChoiceStore = create<VoiceChoiceState>()((set, get) => ({
  ...VOICE_DEFAULTS,
  loaded: false,
  load: () => {
    if (get().loaded) return;
    const store = storage();
    set({ ...(store ? readVoiceChoice(store) : VOICE_DEFAULTS), loaded: true });
  },
  setChoice: (choice) => {
    if (storage()) storeVoiceChoice(choice, voiceWrites);
    set({ ...choice });
  },
  chooseLanguage: (code) => {
    const s = get();
    const current: VoiceChoice = { voiceModel: s.voiceModel, outputLanguage: s.outputLanguage, inputLanguage: s.inputLanguage, voiceId: s.voiceId };
    get().setChoice(LANG_PRESETS[code] ? choiceForLanguage(code) : { ...current, outputLanguage: code });
  },
}));
