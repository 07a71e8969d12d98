"use client";

// The "Customize" sidebar beside the chat: its entries, and the panel that
// slides over them while one is open.
import { ArrowLeft } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { listChatHistory } from "@/clients/gateway/client";
import type { ChatHistoryEntry } from "@/clients/gateway/types";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useVoiceChoiceStore } from "@/screens/voice/voice-store";
import { useChatTabStore } from "../tab-store";
import { useOpsTraceStore } from "../trace/store";
import { HistoryPanel, UsagePanel, ViewModePanel, type ViewModeProps } from "./AccountPanels";
import { cursorLabel, DEVICES, historyItems, languageLabel, timezoneLabel } from "./rules";
import { AiBehaviorPanel, CursorPanel, LanguagePanel, RenderPanel, StrictModePanel, TimezonePanel } from "./SettingsPanels";

type PanelName = "View Mode" | "AI Behavior" | "Render" | "Strict Mode" | "Cursor Settings" | "Time zone" | "Languages" | "Usage & Billing" | "History";

/** The gateway's chat list, asked once when the chat page opens; null when it gave none. */
function useGatewayHistory(): ChatHistoryEntry[] | null {
  const [list, setList] = useState<ChatHistoryEntry[] | null>(null);
  useEffect(() => {
    let live = true;
    const s = useLumbraStore.getState();
    void listChatHistory({ gatewayUrl: s.gatewayUrl, token: s.vantrelToken, organizationId: s.currentOrganizationId }).then(
      (answer) => live && setList(answer),
    );
    return () => {
      live = false;
    };
  }, []);
  return list;
}

function Entry({ label, value, active, onClick }: { label: string; value?: ReactNode; active?: boolean; onClick?: () => void }) {
  return (
    <button
      type="button"
      className={`flex w-full items-center justify-between rounded px-2 py-1.5 text-left text-sm hover:bg-muted ${active ? "bg-muted font-medium" : ""}`}
      aria-pressed={active}
      onClick={onClick}
      disabled={!onClick}
    >
      <span>{label}</span>
      {value !== undefined && <span className="truncate pl-2 text-xs text-muted-foreground">{value}</span>}
    </button>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="mb-3">
      <div className="px-2 pb-1 text-xs font-semibold uppercase text-muted-foreground">{title}</div>
      {children}
    </div>
  );
}

export function CustomizeSidebar(view: ViewModeProps) {
  const [panel, setPanel] = useState<PanelName | null>(null);
  const opsOpen = useOpsTraceStore((s) => s.isOpsViewOpen);
  const strictMode = useLumbraStore((s) => s.strictMode);
  const cursor = useLumbraStore((s) => s.cursorCapabilities);
  const zone = useLumbraStore((s) => s.chatTimezone);
  const language = useVoiceChoiceStore((s) => s.outputLanguage);
  const tabs = useChatTabStore((s) => s.tabs);
  const activeTabId = useChatTabStore((s) => s.activeTabId);
  const gatewayHistory = useGatewayHistory();
  const close = () => setPanel(null);

  const clearChat = () => {
    useChatTabStore.getState().clearMessages();
    useLumbraStore.getState().clearChat();
    useOpsTraceStore.getState().clearSession();
  };

  const body = (name: PanelName) => {
    switch (name) {
      case "View Mode":
        return <ViewModePanel {...view} />;
      case "AI Behavior":
        return <AiBehaviorPanel onClose={close} />;
      case "Render":
        return <RenderPanel />;
      case "Strict Mode":
        return <StrictModePanel />;
      case "Cursor Settings":
        return <CursorPanel />;
      case "Time zone":
        return <TimezonePanel onClose={close} />;
      case "Languages":
        return <LanguagePanel onClose={close} />;
      case "Usage & Billing":
        return <UsagePanel />;
      case "History":
        return <HistoryPanel items={historyItems(gatewayHistory, tabs, activeTabId)} onClose={close} />;
    }
  };

  return (
    <aside
      className="relative h-full shrink-0 overflow-hidden border-l bg-background"
      style={{ width: panel ? 320 : 240 }}
      aria-label="Customize"
      data-testid="customize-sidebar"
    >
      <div className="h-full overflow-y-auto p-2">
        <h2 className="px-2 pb-2 text-sm font-semibold">Customize</h2>
        <Section title="Tools">
          <Entry label="View Mode" value={DEVICES.find((d) => d.id === view.dimension)?.label} onClick={() => setPanel("View Mode")} />
          <Entry label="Operation Flow" active={opsOpen} onClick={() => useOpsTraceStore.getState().toggleOpsView()} />
          <Entry label="AI Behavior" onClick={() => setPanel("AI Behavior")} />
          <Entry label="Render" onClick={() => setPanel("Render")} />
        </Section>
        <Section title="Settings">
          <Entry label="Strict Mode" value={strictMode === "strict" ? "Strict" : "Permissive"} onClick={() => setPanel("Strict Mode")} />
          <Entry label="Cursor" value={cursorLabel(cursor)} onClick={() => setPanel("Cursor Settings")} />
          <Entry label="Time zone" value={timezoneLabel(zone)} onClick={() => setPanel("Time zone")} />
          <Entry label="Language" value={languageLabel(language)} onClick={() => setPanel("Languages")} />
          <Entry label="Clear Chat" onClick={clearChat} />
        </Section>
        <Section title="Account">
          <Entry label="Usage & Billing" onClick={() => setPanel("Usage & Billing")} />
          <Entry label="Chat History" onClick={() => setPanel("History")} />
          <Entry label="Logs" />
        </Section>
      </div>
      {panel && (
        <div className="absolute inset-0 overflow-y-auto bg-background p-3" role="region" aria-label={panel}>
          <div className="mb-3 flex items-center gap-2">
            <button type="button" aria-label="Back to Customize" title="Back to Customize" onClick={close}>
              <ArrowLeft className="h-4 w-4" />
            </button>
            <h3 className="text-sm font-semibold">{panel}</h3>
          </div>
          {body(panel)}
        </div>
      )}
    </aside>
  );
}
