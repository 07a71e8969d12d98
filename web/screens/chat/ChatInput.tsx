"use client";

// The input bar: the text, the attachment, the model picker and the budget gauge.
import { Paperclip, Send, X } from "lucide-react";
import { useMemo, useRef, type ReactNode, type RefObject } from "react";
import { trackEvent } from "@/clients/analytics/analytics";
import { offeredModels } from "@/clients/gateway/catalogue";
import { FREE_MODELS_ENABLED } from "@/stores/lumbra/model-catalogue";
import { useLumbraStore, type AttachedFile } from "@/stores/lumbra/lumbra-store";
import { GroupedSelect, type GroupedSelectGroup } from "@/ui";
import { budgetGauge, isOverBudget, MAX_CHAT_TOKENS, renewedTabName, type ChatTab } from "./chat-tabs";
import { useChatTabStore } from "./tab-store";

const TONES = { full: "#dc2626", critical: "#f87171", warning: "#f59e0b", ok: "#22c55e" } as const;

function Gauge({ usedTokens }: { usedTokens: number }) {
  const { percent, tone } = budgetGauge(usedTokens);
  const radius = 9;
  const length = 2 * Math.PI * radius;
  const title = `${Math.round(usedTokens).toLocaleString()} / ${MAX_CHAT_TOKENS.toLocaleString()} tokens used`;
  return (
    <div className="flex items-center gap-1 text-xs" title={title} data-testid="token-gauge">
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
        <circle cx="12" cy="12" r={radius} fill="none" stroke="currentColor" strokeOpacity={0.2} strokeWidth={3} />
        <circle
          cx="12"
          cy="12"
          r={radius}
          fill="none"
          stroke={TONES[tone]}
          strokeWidth={3}
          strokeDasharray={`${(percent / 100) * length} ${length}`}
          transform="rotate(-90 12 12)"
        />
      </svg>
      <span>{Math.round(percent)}%</span>
    </div>
  );
}

function useModelGroups(): GroupedSelectGroup[] {
  const models = useLumbraStore((s) => s.models);
  const status = useLumbraStore((s) => s.lumbraUsageStatus);
  return useMemo(() => {
    const offered = offeredModels(models, status);
    const premium = offered.filter((m) => !m.isFree);
    const free = offered.filter((m) => m.isFree);
    const groups: GroupedSelectGroup[] = [];
    if (premium.length > 0) groups.push({ label: "Premium Models", options: premium.map((m) => ({ id: m.id, label: m.name, subLabel: m.provider })) });
    if (free.length > 0 && (FREE_MODELS_ENABLED || premium.length === 0)) {
      groups.push({ label: "Free Models", options: free.map((m) => ({ id: m.id, label: m.name, subLabel: m.provider, badge: "Free" })) });
    }
    return groups;
  }, [models, status]);
}

export interface ChatInputProps {
  value: string;
  onChange: (text: string) => void;
  onSend: () => void;
  inputRef?: RefObject<HTMLTextAreaElement | null>;
  loading: boolean;
  activeTab: ChatTab | null;
  file: AttachedFile | null;
  onFile: (file: File | null | undefined) => void;
  onClearFile: () => void;
  /** The voice button, when voice is offered. */
  voiceButton?: ReactNode;
}

export function ChatInput({ value, onChange, onSend, inputRef, loading, activeTab: tab, file, onFile, onClearFile, voiceButton }: ChatInputProps) {
  const fileRef = useRef<HTMLInputElement | null>(null);
  const currentModel = useLumbraStore((s) => s.currentModel);
  const groups = useModelGroups();
  const full = tab !== null && isOverBudget(tab.usedTokens);

  const newChat = () => {
    if (tab) useChatTabStore.getState().createTab(tab.projectPath, renewedTabName(tab.name));
  };

  return (
    <div className="border-t p-3">
      {full && (
        <div className="mb-2 flex items-center justify-between rounded border border-red-300 bg-red-50 p-2 text-sm text-red-800" role="status">
          <div>
            <div className="font-semibold">Context limit reached</div>
            <div>You&apos;ve used 100k tokens. Please start a new chat.</div>
          </div>
          <button type="button" className="rounded border px-2 py-1" onClick={newChat}>
            {" New Chat"}
          </button>
        </div>
      )}
      {file && (
        <div className="mb-2 flex items-center gap-2 text-xs" data-testid="attachment">
          <span>{file.name}</span>
          <button type="button" aria-label="Remove attachment" onClick={onClearFile}>
            <X className="h-3 w-3" />
          </button>
        </div>
      )}
      <div className="flex items-end gap-2">
        <input
          ref={fileRef}
          type="file"
          className="hidden"
          accept="image/*,.pdf,.txt,.md,.json,.csv,.docx"
          onChange={(event) => {
            onFile(event.target.files?.[0]);
            event.target.value = "";
          }}
        />
        <button type="button" aria-label="Attach file" className="rounded p-2" onClick={() => fileRef.current?.click()}>
          <Paperclip className="h-4 w-4" />
        </button>
        <textarea
          ref={inputRef}
          className="min-h-[40px] flex-1 resize-none rounded border px-3 py-2 text-sm"
          rows={1}
          placeholder="Ask something..."
          value={value}
          disabled={loading || full}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              onSend();
            }
          }}
        />
        <GroupedSelect
          value={currentModel}
          groups={groups}
          placement="top"
          onChange={(id) => {
            useLumbraStore.getState().setCurrentModel(id);
            trackEvent("model_changed", { model: id });
          }}
        />
        {voiceButton}
        {tab && <Gauge usedTokens={tab.usedTokens} />}
        <button type="button" aria-label="Send" className="rounded bg-primary p-2 text-primary-foreground" disabled={loading || full} onClick={onSend}>
          <Send className="h-4 w-4" />
        </button>
      </div>
    </div>
  );
}
