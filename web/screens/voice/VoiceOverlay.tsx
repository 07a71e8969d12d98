"use client";

// The voice overlay over the chat, the strip shown while voice runs over the
// ordinary chat, and the start buttons.
import { Mic, MessageSquare, Settings } from "lucide-react";
import { LANG_PRESETS } from "./presets";
import type { VoiceController } from "./use-voice";
import { useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { useVoiceChoiceStore } from "./voice-store";

const MARKS = [
  ["Listening", "listening"],
  ["Processing", "thinking"],
  ["Speaking", "speaking"],
] as const;

function Controls({ voice }: { voice: VoiceController }) {
  const voiceOnly = voice.state.voiceDisplayMode === "voice-only";
  return (
    <div className="flex flex-wrap items-center justify-center gap-2">
      <button type="button" className="btn btn-ghost flex items-center gap-1" onClick={voice.toggleDisplayMode}>
        <MessageSquare className="h-4 w-4" />
        {voiceOnly ? "Show Chat" : "Voice Only"}
      </button>
      <button type="button" className="btn btn-ghost flex items-center gap-1" onClick={voice.openSettings}>
        <Settings className="h-4 w-4" />
        Voice Settings
      </button>
      <button type="button" className="btn btn-primary" onClick={voice.end}>
        End Voice Mode
      </button>
    </div>
  );
}

export function VoiceOverlay({ voice }: { voice: VoiceController }) {
  const { state } = voice;
  // Left through its own buttons: Escape would end a conversation by accident.
  const overlay = useModal<HTMLDivElement>(null);
  if (state.voiceOverlayOpen) {
    return inModalLayer(
      <div ref={overlay} className="fixed inset-0 z-40 flex flex-col items-center justify-center gap-6 bg-background/95" role="dialog" aria-modal="true" aria-label="Voice Mode">
        <p className="max-w-xl text-center text-lg" data-testid="voice-status" aria-live="polite">
          {voice.statusLine}
        </p>
        <div className="flex gap-4 text-sm">
          {MARKS.map(([label, llm]) => (
            <span key={label} data-lit={state.llmState === llm} className={state.llmState === llm ? "font-semibold text-primary" : "text-muted-foreground"}>
              {label}
            </span>
          ))}
        </div>
        <button
          type="button"
          aria-label="Send what was heard"
          className="rounded-full bg-primary p-6 text-primary-foreground disabled:opacity-50"
          disabled={state.llmState !== "listening"}
          onClick={voice.sendNow}
        >
          <Mic className="h-8 w-8" />
        </button>
        <Controls voice={voice} />
      </div>
    );
  }
  if (!state.voiceModeEnabled) return null;
  return (
    <div className="flex items-center justify-between gap-2 border-b px-3 py-1 text-xs" data-testid="voice-strip">
      <span data-testid="voice-status">{voice.statusLine}</span>
      <Controls voice={voice} />
    </div>
  );
}

/** The empty chat's large voice button, with the reply-language choice. */
export function VoiceStart({ voice, compact }: { voice: VoiceController; compact?: boolean }) {
  const language = useVoiceChoiceStore((s) => s.outputLanguage);
  return (
    <div className="flex flex-col items-center gap-3">
      <button
        type="button"
        aria-label="Click to start voice conversation"
        className="rounded-full bg-primary p-8 text-primary-foreground"
        onClick={() => voice.start(true)}
      >
        <Mic className="h-10 w-10" />
      </button>
      <span className="text-sm text-muted-foreground">Click to start voice conversation</span>
      {!compact && (
        <select
          className="input"
          aria-label="Voice language"
          value={LANG_PRESETS[language] ? language : "en"}
          onChange={(e) => useVoiceChoiceStore.getState().chooseLanguage(e.target.value)}
        >
          {Object.entries(LANG_PRESETS).map(([code, preset]) => (
            <option key={code} value={code}>
              {preset.name}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}

/** The input bar's voice button. */
export function VoiceButton({ voice }: { voice: VoiceController }) {
  return (
    <button type="button" aria-label="Voice input" title="Voice input" className="rounded p-2" onClick={() => voice.start(false)}>
      <Mic className="h-4 w-4" />
    </button>
  );
}
