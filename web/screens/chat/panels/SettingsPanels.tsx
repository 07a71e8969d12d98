"use client";

// The sidebar's setting panels: AI Behavior, Render, Strict Mode, Cursor,
// Time zone and Language. Each stores what it changes.
import { Check } from "lucide-react";
import { useState, type ReactNode } from "react";
import { DEFAULT_SYSTEM_PROMPT } from "@/stores/lumbra/chat-settings";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useVoiceChoiceStore } from "@/screens/voice/voice-store";
import { LANGUAGES, TIMEZONES } from "./rules";

export function Toggle({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-label={label}
      aria-checked={checked}
      className={`relative h-5 w-9 rounded-full ${checked ? "bg-primary" : "bg-muted"}`}
      onClick={() => onChange(!checked)}
    >
      <span className={`absolute top-0.5 h-4 w-4 rounded-full bg-white transition-all ${checked ? "left-4" : "left-0.5"}`} />
    </button>
  );
}

function Choice({ label, detail, chosen, onChoose }: { label: string; detail?: ReactNode; chosen: boolean; onChoose: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      className={`flex w-full items-start justify-between rounded border p-2 text-left text-sm ${chosen ? "border-primary" : ""}`}
      onClick={onChoose}
    >
      <span>
        <span className="block font-medium">{label}</span>
        {detail && <span className="block text-xs text-muted-foreground">{detail}</span>}
      </span>
      {chosen && <Check className="h-4 w-4 shrink-0" aria-label="Current" />}
    </button>
  );
}

export function AiBehaviorPanel({ onClose }: { onClose: () => void }) {
  const store = useLumbraStore.getState();
  const [prompt, setPrompt] = useState(store.chatSystemPrompt);
  const [temperature, setTemperature] = useState(store.chatTemperature);
  const [approval, setApproval] = useState(store.chatToolApproval);
  const [guardrails, setGuardrails] = useState(store.guardrailsEnabled);
  const save = () => {
    const s = useLumbraStore.getState();
    s.setChatSystemPrompt(prompt);
    s.setChatTemperature(temperature);
    s.setChatToolApproval(approval);
    s.setGuardrailsEnabled(guardrails);
    onClose();
  };
  return (
    <div className="space-y-4 text-sm">
      <label className="block">
        <span className="mb-1 block font-medium">System Prompt</span>
        <textarea
          className="input w-full"
          rows={4}
          aria-label="System Prompt"
          placeholder={DEFAULT_SYSTEM_PROMPT}
          value={prompt}
          onChange={(e) => setPrompt(e.target.value)}
        />
      </label>
      <label className="block">
        <span className="mb-1 flex justify-between font-medium">
          Temperature <span data-testid="temperature-value">{temperature.toFixed(1)}</span>
        </span>
        <input
          type="range"
          min={0}
          max={2}
          step={0.1}
          aria-label="Temperature"
          className="w-full"
          value={temperature}
          onChange={(e) => setTemperature(Number(e.target.value))}
        />
        <span className="text-xs text-muted-foreground">
          Lower values (0–0.3) for focused tasks, higher values (0.7–2.0) for creative tasks.
        </span>
      </label>
      <div>
        <div className="flex items-center justify-between font-medium">
          Tool Approval <Toggle label="Tool Approval" checked={approval} onChange={setApproval} />
        </div>
        <p className="text-xs text-muted-foreground">With this on, the AI will ask for your permission before calling any tool.</p>
      </div>
      <div>
        <div className="flex items-center justify-between font-medium">
          <span>
            Lumbra Focus Mode {guardrails && <span className="ml-1 rounded bg-green-100 px-1 text-xs text-green-800">Active</span>}
          </span>
          <Toggle label="Lumbra Focus Mode" checked={guardrails} onChange={setGuardrails} />
        </div>
        <p className="text-xs text-muted-foreground">AI will focus on MCP tools, widgets, and lumbra-related tasks only.</p>
      </div>
      <div className="flex justify-end gap-2">
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" onClick={save}>
          Save
        </button>
      </div>
    </div>
  );
}

function SwitchRow({ label, text, checked, onChange }: { label: string; text: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className="text-sm">
      <div className="flex items-center justify-between font-medium">
        {label} <Toggle label={label} checked={checked} onChange={onChange} />
      </div>
      <p className="text-xs text-muted-foreground">{text}</p>
    </div>
  );
}

export function RenderPanel() {
  const widgets = useLumbraStore((s) => s.renderUiWidgets);
  const text = useLumbraStore((s) => s.renderTextResponse);
  return (
    <div className="space-y-4">
      <SwitchRow
        label="UI Widget"
        text="If turned off, UI widgets will not render in chat responses."
        checked={widgets}
        onChange={(on) => useLumbraStore.getState().setRenderUiWidgets(on)}
      />
      <SwitchRow
        label="Text Response"
        text="If turned off, text explanations will not render in chat responses."
        checked={text}
        onChange={(on) => useLumbraStore.getState().setRenderTextResponse(on)}
      />
    </div>
  );
}

export function StrictModePanel() {
  const mode = useLumbraStore((s) => s.strictMode);
  const choose = (m: "strict" | "permissive") => useLumbraStore.getState().setStrictMode(m);
  return (
    <div className="space-y-2">
      <Choice
        label="Permissive"
        detail="Allows all HTTP resources. The AI can access any public URL referenced in the conversation."
        chosen={mode === "permissive"}
        onChoose={() => choose("permissive")}
      />
      <Choice
        label="Strict"
        detail="Only allows widget declared domains. This is the default setting for maximum security."
        chosen={mode === "strict"}
        onChoose={() => choose("strict")}
      />
    </div>
  );
}

export function CursorPanel() {
  const caps = useLumbraStore((s) => s.cursorCapabilities);
  const set = (patch: Partial<typeof caps>) => useLumbraStore.getState().setCursorCapabilities({ ...caps, ...patch });
  return (
    <div className="space-y-3 text-sm">
      <div className="font-medium">Device capabilities</div>
      <p className="text-xs text-muted-foreground">
        Toggle hover and touch independently (e.g. desktop with touch, or mobile without hover).
      </p>
      {(["hover", "touch"] as const).map((name) => (
        <div key={name} className="flex items-center justify-between">
          <span>
            {name === "hover" ? "Hover" : "Touch"}
            <span className="ml-2 text-xs text-muted-foreground">{caps[name] ? "Enabled" : "Disabled"}</span>
          </span>
          <Toggle label={name === "hover" ? "Hover" : "Touch"} checked={caps[name]} onChange={(on) => set({ [name]: on })} />
        </div>
      ))}
    </div>
  );
}

export function TimezonePanel({ onClose }: { onClose: () => void }) {
  const zone = useLumbraStore((s) => s.chatTimezone);
  return (
    <div className="space-y-1">
      {TIMEZONES.map(([id, label]) => (
        <Choice
          key={id}
          label={label}
          detail={id}
          chosen={zone === id}
          onChoose={() => {
            useLumbraStore.getState().setChatTimezone(id);
            onClose();
          }}
        />
      ))}
    </div>
  );
}

export function LanguagePanel({ onClose }: { onClose: () => void }) {
  const language = useVoiceChoiceStore((s) => s.outputLanguage);
  return (
    <div className="space-y-1">
      {LANGUAGES.map(([code, label]) => (
        <Choice
          key={code}
          label={label}
          chosen={language === code}
          onChoose={() => {
            useVoiceChoiceStore.getState().chooseLanguage(code);
            onClose();
          }}
        />
      ))}
    </div>
  );
}
