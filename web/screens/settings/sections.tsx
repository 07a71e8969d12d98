"use client";

// The lower sections of the settings screen: speech, default model, ping.
import { Activity, Check, Search, X } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { api } from "@/clients/mcp";
import { activeTabKey } from "@/stores/projects/own-lists";
import { offeredModels } from "@/clients/gateway/catalogue";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { fetchVoices, SPEECH_KEY_PAGE_URL, type SpeechVoice } from "@/screens/voice/speech-client";
import {
  DEFAULT_VOICES,
  groupByProvider,
  pingColour,
  searchModels,
  VOICE_MODELS,
  voiceLabel,
} from "./settings-model";

export function Section({ title, subtitle, children }: { title: string; subtitle: string; children: ReactNode }) {
  return (
    <section className="card p-6" aria-label={title}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mb-4 text-sm text-muted-foreground">{subtitle}</p>
      {children}
    </section>
  );
}

function Choice(props: {
  label: string;
  value: string;
  options: ReadonlyArray<{ id: string; label: string }>;
  onChange: (value: string) => void;
}) {
  return (
    <label className="text-sm">
      {props.label}
      <select className="input mt-1 w-full" value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        {props.options.map((o) => (
          <option key={o.id} value={o.id}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function VoiceSection() {
  const apiKey = useLumbraStore((s) => s.elevenLabsApiKey);
  const setKey = useLumbraStore((s) => s.setElevenLabsApiKey);
  const [voices, setVoices] = useState<SpeechVoice[]>([]);
  const [voiceModel, setVoiceModel] = useState<string>(VOICE_MODELS[0].id);
  const [voiceId, setVoiceId] = useState<string>(DEFAULT_VOICES[0].id);

  useEffect(() => {
    if (!apiKey) return;
    let live = true;
    fetchVoices(apiKey).then(
      (list) => live && setVoices(list),
      (error) => console.error("Failed to fetch voices:", error instanceof Error ? error.message : String(error)),
    );
    return () => {
      live = false;
    };
  }, [apiKey]);

  const options =
    voices.length > 0 ? voices.map((v) => ({ id: v.voice_id, label: voiceLabel(v) })) : [...DEFAULT_VOICES];
  return (
    <Section title="Voice Integration" subtitle="Configure TTS and STT providers">
      <div className="flex items-center gap-3">
        <img src="/assets/model-logos/elevenlabs.svg" alt="" width={28} height={28} />
        <div className="flex-1">
          <div className="font-medium">ElevenLabs</div>
          <div className="text-sm text-muted-foreground">Text-to-Speech Engine</div>
        </div>
        <a href={SPEECH_KEY_PAGE_URL} target="_blank" rel="noopener noreferrer" className="text-sm text-primary underline">
          Get API Key
        </a>
      </div>
      <input
        type="password"
        className="input mt-3 w-full"
        placeholder="xi-api-key..."
        aria-label="ElevenLabs API key"
        value={apiKey ?? ""}
        onChange={(e) => setKey(e.target.value)}
      />
      {apiKey && (
        <div className="mt-3 grid grid-cols-2 gap-3">
          <Choice label="Voice Model" value={voiceModel} options={VOICE_MODELS} onChange={setVoiceModel} />
          <Choice label="Voice Character" value={voiceId} options={options} onChange={setVoiceId} />
        </div>
      )}
    </Section>
  );
}

export function ModelSection() {
  const models = useLumbraStore((s) => s.models);
  const status = useLumbraStore((s) => s.lumbraUsageStatus);
  const current = useLumbraStore((s) => s.currentModel);
  const setCurrent = useLumbraStore((s) => s.setCurrentModel);
  const [search, setSearch] = useState("");

  useEffect(() => {
    void useLumbraStore.getState().fetchModels();
  }, []);

  const shown = useMemo(() => searchModels(offeredModels(models, status), search), [models, status, search]);
  return (
    <Section title="AI Model" subtitle="Select the default model for generation">
      <div className="relative mb-3">
        <Search size={14} className="absolute left-2 top-1/2 -translate-y-1/2 text-muted-foreground" />
        <input
          className="input w-full pl-7"
          placeholder="Search models by name, provider, or description..."
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {search && (
          <button
            type="button"
            aria-label="Clear search"
            className="absolute right-2 top-1/2 -translate-y-1/2"
            onClick={() => setSearch("")}
          >
            <X size={14} />
          </button>
        )}
      </div>
      {search && shown.length === 0 && (
        <div className="text-sm text-muted-foreground">
          <p>No models found for &quot;{search}&quot;</p>
          <button type="button" className="btn btn-ghost mt-1" onClick={() => setSearch("")}>
            Clear search
          </button>
        </div>
      )}
      <div className="max-h-96 space-y-3 overflow-y-auto" data-testid="model-list">
        {groupByProvider(shown).map(([provider, list]) => (
          <div key={provider}>
            <h3 className="mb-1 text-xs font-semibold uppercase text-muted-foreground">{provider}</h3>
            {list.map((m) => (
              <button
                type="button"
                key={m.id}
                data-model-id={m.id}
                aria-pressed={m.id === current}
                className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm ${m.id === current ? "bg-primary/10" : ""}`}
                onClick={() => setCurrent(m.id)}
              >
                <span className="flex-1">{m.name}</span>
                {m.isFree && <span className="text-xs font-semibold text-green-600">FREE</span>}
                {m.id === current && <Check size={14} aria-label="Current model" />}
              </button>
            ))}
          </div>
        ))}
      </div>
      <p className="mt-3 text-xs text-muted-foreground">
        All models are accessed via OpenRouter through the Ferrowyn Gateway.{" "}
        <a href="https://openrouter.ai/models" target="_blank" rel="noopener noreferrer" className="underline">
          View all models
        </a>
      </p>
    </Section>
  );
}

const PING_CLASS = { green: "text-green-500", yellow: "text-yellow-500", red: "text-red-500" } as const;

export function PingSection() {
  const addPingResult = useLumbraStore((s) => s.addPingResult);
  const [pinging, setPinging] = useState(false);
  const [latency, setLatency] = useState<number | null>(null);

  const ping = async () => {
    setPinging(true);
    const start = performance.now();
    try {
      await api.ping(activeTabKey());
      const ms = Math.round(performance.now() - start);
      setLatency(ms);
      addPingResult({ time: Date.now(), latency: ms });
    } catch (error) {
      console.error("Ping failed:", error instanceof Error ? error.message : String(error));
    } finally {
      setPinging(false);
    }
  };

  return (
    <Section title="Connectivity Check" subtitle="Test connection latency to your MCP server">
      <div className="flex items-center gap-4">
        <button
          type="button"
          className="btn btn-primary h-12 w-12 rounded-full p-0"
          aria-label="Ping"
          disabled={pinging}
          onClick={() => void ping()}
        >
          <Activity size={18} />
        </button>
        <div className="flex-1">
          <div className="font-medium">{pinging ? "Pinging Server..." : "Test Connection"}</div>
          <div className="text-sm text-muted-foreground">
            Send a ping to your MCP server to verify connectivity and measure response latency.
          </div>
        </div>
        {latency !== null && (
          <div className="text-right" data-testid="ping-result">
            <div className={`text-xl font-semibold ${PING_CLASS[pingColour(latency)]}`} data-colour={pingColour(latency)}>
              {latency}ms
            </div>
            <div className="text-xs text-muted-foreground">Last ping latency</div>
          </div>
        )}
      </div>
    </Section>
  );
}
