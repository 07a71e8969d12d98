// The voice conversation's state: listening through the page's speech
// recognizer, sending what was heard, reading answers aloud, and being
// interrupted by the user's voice. Recognizer, player and timers are handed in
// so the machine runs the same in a test as on the page.
import { presetFor } from "./presets";
import { simplifyForSpeech } from "./simplify";

export type LlmState = "idle" | "listening" | "thinking" | "speaking";
export type VoiceDisplayMode = "voice-only" | "voice-chat";

export interface VoiceState {
  llmState: LlmState;
  voiceModeEnabled: boolean;
  voiceOverlayOpen: boolean;
  spokenText: string;
  heardText: string;
  voiceDisplayMode: VoiceDisplayMode;
  hasSpokenGreeting: boolean;
  voiceInputDisabled: boolean;
}

export interface RecognitionResult {
  text: string;
  isFinal: boolean;
}

/** The page's speech recognizer, reduced to what the conversation uses. */
export interface Recognizer {
  start(language: string): void;
  stop(): void;
  onResult: ((result: RecognitionResult) => void) | null;
  onEnd: (() => void) | null;
  onError: ((error: string) => void) | null;
}

/** Plays audio of a text; resolves when it ends, rejects when it cannot play. */
export interface SpeechPlayer {
  play(text: string): Promise<void>;
  stop(): void;
}

export interface VoiceMachineOptions {
  recognizer: Recognizer | null;
  player: SpeechPlayer;
  send: (text: string) => void;
  alert: (text: string) => void;
  log?: (text: string) => void;
  inputLanguage: () => string;
  outputLanguage: () => string;
  hasKey: () => boolean;
  /** Inside the desktop shell nothing is ever heard or read aloud. */
  inShell: boolean;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export const SEND_AFTER_FINAL_MS = 800;
export const RESTART_AFTER_END_MS = 100;

export const initialVoiceState = (): VoiceState => ({
  llmState: "idle",
  voiceModeEnabled: false,
  voiceOverlayOpen: false,
  spokenText: "",
  heardText: "",
  voiceDisplayMode: "voice-only",
  hasSpokenGreeting: false,
  voiceInputDisabled: false,
});

export interface ChatMessageLike {
  role: string;
  content: string;
}

export class VoiceMachine {
  private state = initialVoiceState();
  private listeners = new Set<(state: VoiceState) => void>();
  private recognizing = false;
  private sendTimer: unknown = null;
  /** Each reading has its number: the end of an interrupted reading must not move the state. */
  private reading = 0;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly options: VoiceMachineOptions) {
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
    const r = options.recognizer;
    if (r) {
      r.onResult = (result) => this.heard(result);
      r.onEnd = () => this.recognitionEnded();
      r.onError = (error) => this.recognitionFailed(error);
    }
  }

  get(): VoiceState {
    return this.state;
  }

  subscribe(listener: (state: VoiceState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<VoiceState>): void {
    this.state = { ...this.state, ...patch };
    this.syncRecognition();
    for (const listener of this.listeners) listener(this.state);
  }

  private get active(): boolean {
    return this.state.voiceOverlayOpen || this.state.voiceModeEnabled;
  }

  /**
   * Recognition runs while the conversation is active and listening, and goes
   * on while an answer is read aloud so that the user's voice can interrupt it.
   */
  private syncRecognition(): void {
    const r = this.options.recognizer;
    const hearing = this.state.llmState === "listening" || this.state.llmState === "speaking";
    const want = !this.options.inShell && !this.state.voiceInputDisabled && this.active && hearing;
    if (!r) {
      if (want) this.options.log?.("Speech Recognition not supported");
      return;
    }
    if (want && !this.recognizing) {
      this.recognizing = true;
      r.start(this.options.inputLanguage());
    } else if (!want && this.recognizing) {
      this.recognizing = false;
      r.stop();
    }
  }

  openOverlay(): void {
    if (this.options.inShell) return;
    if (!this.state.hasSpokenGreeting) {
      const greeting = presetFor(this.options.outputLanguage()).greeting;
      this.set({ voiceOverlayOpen: true, voiceModeEnabled: true, hasSpokenGreeting: true });
      this.speak(greeting);
    } else {
      this.set({ voiceOverlayOpen: true, voiceModeEnabled: true, llmState: "listening" });
    }
  }

  end(): void {
    if (this.sendTimer !== null) this.clearTimer(this.sendTimer);
    this.sendTimer = null;
    this.reading += 1;
    this.options.player.stop();
    this.set({
      voiceOverlayOpen: false,
      voiceModeEnabled: false,
      spokenText: "",
      heardText: "",
      llmState: "idle",
      hasSpokenGreeting: false,
    });
  }

  toggleDisplayMode(): void {
    if (this.state.voiceDisplayMode === "voice-only") this.set({ voiceDisplayMode: "voice-chat", voiceOverlayOpen: false });
    else this.set({ voiceDisplayMode: "voice-only", voiceOverlayOpen: true });
  }

  /** The microphone button: send what was heard at once. */
  sendNow(): void {
    if (this.state.llmState === "listening") this.submit();
  }

  /** Called whenever the chat's messages change: a new answer is read aloud. */
  messagesChanged(messages: ChatMessageLike[]): void {
    const last = messages[messages.length - 1];
    if (!last || last.role !== "assistant" || !last.content) return;
    if (!this.active || !this.options.hasKey() || this.options.inShell) return;
    this.options.player.stop();
    this.speak(simplifyForSpeech(last.content));
  }

  /** Shows the text and reads it aloud. */
  private speak(text: string): void {
    if (this.options.inShell || !this.options.hasKey()) {
      this.set({ spokenText: text, llmState: "listening" });
      return;
    }
    const reading = ++this.reading;
    this.set({ spokenText: text, llmState: "speaking" });
    this.options.player.play(text).then(
      () => {
        if (reading === this.reading) this.set({ llmState: "listening" });
      },
      () => {
        if (reading === this.reading) this.set({ llmState: "idle" });
      },
    );
  }

  private heard({ text, isFinal }: RecognitionResult): void {
    if (this.state.llmState === "speaking" && text.trim() !== "") {
      this.reading += 1;
      this.options.player.stop();
      this.set({ spokenText: "", llmState: "listening" });
    }
    this.set({ heardText: text });
    if (!isFinal) return;
    if (this.sendTimer !== null) this.clearTimer(this.sendTimer);
    this.sendTimer = this.setTimer(() => {
      this.sendTimer = null;
      if (this.state.llmState === "listening") this.submit();
    }, SEND_AFTER_FINAL_MS);
  }

  private submit(): void {
    const text = this.state.heardText.trim();
    if (!text) return;
    this.set({ llmState: "thinking", heardText: "" });
    this.options.send(text);
  }

  private recognitionEnded(): void {
    this.recognizing = false;
    this.setTimer(() => this.syncRecognition(), RESTART_AFTER_END_MS);
  }

  private recognitionFailed(error: string): void {
    if (error === "no-speech") return;
    if (error === "not-allowed") {
      this.set({ voiceInputDisabled: true });
      this.options.alert("Microphone access denied. Please allow microphone access in your browser/system settings.");
    } else if (error === "service-not-allowed") {
      this.set({ voiceInputDisabled: true });
    } else if (error === "network") {
      this.options.alert("Network error during speech recognition. Please check your internet connection.");
    }
  }

  /** The overlay's status line. */
  statusLine(): string {
    const s = this.state;
    if (s.llmState === "speaking") return s.spokenText || "Speaking...";
    if (s.llmState === "thinking") return "Processing your request...";
    if (s.llmState === "listening") return s.heardText || "Listening...";
    return "Ready";
  }
}
