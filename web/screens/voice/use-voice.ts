// The chat page's voice conversation: one `VoiceMachine` per visit, fed the
// chat's messages, with the page's recognizer and the speech service's audio.
// Inside the desktop app the start buttons only explain why there is no voice.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { trackEvent } from "@/clients/analytics/analytics";
import { isDesktopApp } from "@/native";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { showAlert } from "@/ui/page-dialogs";
import { browserRecognizer, recognitionConstructor, speechPlayer } from "./browser-voice";
import { choiceForLanguage } from "./presets";
import { createSpeechClient } from "./speech-client";
import { VoiceMachine, type ChatMessageLike } from "./voice-machine";
import { useVoiceChoiceStore } from "./voice-store";

export function createPageVoiceMachine(send: (text: string) => void, inShell: boolean): VoiceMachine {
  const Ctor = inShell ? null : recognitionConstructor();
  return new VoiceMachine({
    recognizer: Ctor ? browserRecognizer(Ctor) : null,
    player: speechPlayer({
      client: createSpeechClient(),
      key: () => useLumbraStore.getState().elevenLabsApiKey,
      voice: () => useVoiceChoiceStore.getState(),
    }),
    send,
    alert: (text) => void showAlert({ title: "Voice", message: text }),
    log: (text) => console.log(text),
    inputLanguage: () => useVoiceChoiceStore.getState().inputLanguage,
    outputLanguage: () => useVoiceChoiceStore.getState().outputLanguage,
    hasKey: () => Boolean(useLumbraStore.getState().elevenLabsApiKey),
    inShell,
  });
}

export function useVoice(send: (text: string) => void, messages: ChatMessageLike[]) {
  const hasKey = useLumbraStore((s) => Boolean(s.elevenLabsApiKey));
  const sendRef = useRef(send);
  useLayoutEffect(() => {
    sendRef.current = send;
  });
  // eslint-disable-next-line react-hooks/refs -- the machine calls send on a voice event, never while rendering
  const machine = useMemo(() => createPageVoiceMachine((text) => sendRef.current(text), isDesktopApp()), []);
  const subscribe = useCallback((listener: () => void) => machine.subscribe(listener), [machine]);
  const snapshot = useCallback(() => machine.get(), [machine]);
  const state = useSyncExternalStore(subscribe, snapshot, snapshot);
  const [unavailableOpen, setUnavailableOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  useEffect(() => () => machine.end(), [machine]);

  // A new answer, or voice switched on over an answer, is read aloud.
  // Closing the overlay while voice stays on reads nothing anew.
  const active = state.voiceModeEnabled || state.voiceOverlayOpen;
  const overlayWas = useRef(state.voiceOverlayOpen);
  useEffect(() => {
    const closedOnly = overlayWas.current && !state.voiceOverlayOpen;
    overlayWas.current = state.voiceOverlayOpen;
    if (active && !closedOnly) machine.messagesChanged(messages);
  }, [machine, messages, active, state.voiceOverlayOpen]);

  /** The input bar's button (`withPreset` false) and the empty chat's large one. */
  const start = useCallback(
    (withPreset: boolean) => {
      if (isDesktopApp()) {
        setUnavailableOpen(true);
        return;
      }
      const choice = useVoiceChoiceStore.getState();
      if (withPreset) choice.setChoice(choiceForLanguage(choice.outputLanguage));
      machine.openOverlay();
      trackEvent("voice_mode_toggled", { enabled: true, model_id: useVoiceChoiceStore.getState().voiceModel });
    },
    [machine],
  );

  const end = useCallback(() => {
    machine.end();
    trackEvent("voice_mode_toggled", { enabled: false, model_id: useVoiceChoiceStore.getState().voiceModel });
  }, [machine]);

  return {
    hasKey,
    state,
    statusLine: machine.statusLine(),
    start,
    end,
    toggleDisplayMode: () => machine.toggleDisplayMode(),
    sendNow: () => machine.sendNow(),
    unavailableOpen,
    closeUnavailable: () => setUnavailableOpen(false),
    settingsOpen,
    openSettings: () => setSettingsOpen(true),
    closeSettings: () => setSettingsOpen(false),
  };
}

export type VoiceController = ReturnType<typeof useVoice>;
