"use client";

// The sidebar's account panels (usage and billing, chat history) and the
// view-mode panel.
import { ArrowUpRight, RefreshCw } from "lucide-react";
import { useState } from "react";
import { formatCentsUsd, getUsagePercent } from "@/clients/gateway/access-errors";
import { openInBrowser } from "@/native";
import { DEFAULT_CLOUD_API_KEYS_URL } from "@/config/build-settings";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useChatTabStore } from "../tab-store";
import {
  ageText,
  clampFrameSize,
  DEVICES,
  historyIdText,
  parseSizeField,
  visibleHistory,
  type FrameSize,
  type HistoryItem,
  type ViewDimension,
} from "./rules";

/** The cloud console's usage page, on the host of the console's other pages. */
export function usageConsoleUrl(): string {
  try {
    return `${new URL(DEFAULT_CLOUD_API_KEYS_URL).origin}/home/lumbra-usage`;
  } catch {
    return "/home/lumbra-usage";
  }
}

function Bar({ percent }: { percent: number }) {
  return (
    <div className="h-2 w-full rounded bg-muted">
      <div className="h-2 rounded bg-primary" style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
    </div>
  );
}

export function UsagePanel() {
  const status = useLumbraStore((s) => s.lumbraUsageStatus);
  const [loading, setLoading] = useState(false);
  const refresh = () => {
    setLoading(true);
    void useLumbraStore
      .getState()
      .fetchLumbraUsageStatus()
      .finally(() => setLoading(false));
  };
  const used = status?.creditsUsed ?? 0;
  const total = status?.creditsTotal ?? 0;
  const orgPercent = getUsagePercent(used, total);
  const personalKnown = typeof status?.personalLimit === "number" && typeof status?.personalUsed === "number";
  const limit = status?.personalLimit ?? 0;
  const personalUsed = status?.personalUsed ?? 0;
  const personalPercent = limit ? getUsagePercent(personalUsed, limit) : 0;
  const now = new Date();
  return (
    <div className="space-y-4 text-sm" data-testid="usage-panel">
      <div className="flex items-center justify-between">
        <span className="font-medium">{status?.planType || "Standard"} Plan</span>
        <button type="button" aria-label="Refresh usage" title="Refresh usage" onClick={refresh} disabled={loading}>
          <RefreshCw className={`h-4 w-4 ${loading ? "animate-spin" : ""}`} />
        </button>
      </div>
      <div>
        <div className="text-xs text-muted-foreground">Remaining Balance</div>
        <div className="text-lg font-semibold">{formatCentsUsd(status?.creditsRemaining ?? 0)}</div>
      </div>
      <div className="space-y-1">
        <div className="font-medium">Organization Credits</div>
        <div>{`${formatCentsUsd(used)} / ${formatCentsUsd(total)}`}</div>
        <Bar percent={orgPercent} />
        <div className="flex justify-between text-xs text-muted-foreground">
          <span>{orgPercent}% consumed</span>
          <span>{formatCentsUsd(status?.creditsRemaining ?? 0)} left</span>
        </div>
      </div>
      {personalKnown && (
        <div className="space-y-1">
          <div className="font-medium">Personal Allocation</div>
          <div>{`${formatCentsUsd(personalUsed)} / ${formatCentsUsd(limit)}`}</div>
          <Bar percent={personalPercent} />
          <div className="flex justify-between text-xs text-muted-foreground">
            <span>{personalPercent}% of personal limit</span>
            <span>{formatCentsUsd(limit - personalUsed)} left</span>
          </div>
        </div>
      )}
      <div className="space-y-1">
        <div className="flex justify-between font-medium">
          Overage Protection <span>{status?.overageEnabled ? "ENABLED" : "DISABLED"}</span>
        </div>
        <p className="text-xs text-muted-foreground">
          {status?.overageEnabled && typeof status.overageLimit === "number"
            ? `Your organization has overage enabled up to ${formatCentsUsd(status.overageLimit)}.`
            : "Contact your organization administrator to enable overage protection."}
        </p>
      </div>
      <button type="button" className="btn btn-ghost flex items-center gap-1" onClick={() => void openInBrowser(usageConsoleUrl())}>
        Manage Billing <ArrowUpRight className="h-4 w-4" />
      </button>
      <div className="text-xs text-muted-foreground">
        Refreshed {String(now.getHours()).padStart(2, "0")}:{String(now.getMinutes()).padStart(2, "0")}
      </div>
    </div>
  );
}

const DOTS: Record<HistoryItem["status"], string> = {
  success: "bg-green-500",
  warning: "bg-amber-500",
  error: "bg-red-500",
  neutral: "bg-gray-400",
};

export function HistoryPanel({ items, onClose }: { items: HistoryItem[]; onClose: () => void }) {
  const [search, setSearch] = useState("");
  const shown = visibleHistory(items, search);
  const choose = (id: string) => {
    const tabs = useChatTabStore.getState();
    if (tabs.tabs.some((tab) => tab.id === id)) tabs.setActiveTab(id);
    onClose();
  };
  return (
    <div className="space-y-2 text-sm">
      <input className="input w-full" placeholder="Search history" aria-label="Search history" value={search} onChange={(e) => setSearch(e.target.value)} />
      {shown.length === 0 ? (
        <p className="text-muted-foreground">{search.trim() ? "No matching chats." : "No chat history yet."}</p>
      ) : (
        shown.map((item) => (
          <button key={item.id} type="button" className="flex w-full items-start gap-2 rounded p-2 text-left hover:bg-muted" onClick={() => choose(item.id)}>
            <span className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${DOTS[item.status]}`} data-status={item.status} />
            <span className="min-w-0 flex-1">
              <span className="block truncate font-medium">{item.title}</span>
              <span className="flex justify-between text-xs text-muted-foreground">
                <span>ID: {historyIdText(item.id)}</span>
                <span>{ageText(item.time)}</span>
              </span>
            </span>
          </button>
        ))
      )}
    </div>
  );
}

export interface ViewModeProps {
  dimension: ViewDimension;
  custom: FrameSize;
  onDimension: (d: ViewDimension) => void;
  onCustom: (size: FrameSize) => void;
}

export function ViewModePanel({ dimension, custom, onDimension, onCustom }: ViewModeProps) {
  const [width, setWidth] = useState(String(custom.width));
  const [height, setHeight] = useState(String(custom.height));
  const apply = () => {
    const size = clampFrameSize({ width: parseSizeField(width, 1024), height: parseSizeField(height, 768) });
    setWidth(String(size.width));
    setHeight(String(size.height));
    onCustom(size);
  };
  return (
    <div className="space-y-2 text-sm">
      <div className="text-xs text-muted-foreground">Select dimension</div>
      {DEVICES.map((device) => (
        <button
          key={device.id}
          type="button"
          aria-pressed={dimension === device.id}
          className={`flex w-full justify-between rounded border p-2 ${dimension === device.id ? "border-primary" : ""}`}
          onClick={() => onDimension(device.id)}
        >
          <span className="font-medium">{device.label}</span>
          <span className="text-xs text-muted-foreground">{device.detail}</span>
        </button>
      ))}
      {dimension === "custom" && (
        <div className="flex gap-2">
          {(
            [
              ["Width", width, setWidth],
              ["Height", height, setHeight],
            ] as const
          ).map(([label, value, setValue]) => (
            <label key={label} className="flex-1">
              <span className="block text-xs">{label}</span>
              <input
                type="number"
                min={320}
                max={2048}
                aria-label={label}
                className="input w-full"
                value={value}
                onChange={(e) => setValue(e.target.value)}
                onBlur={apply}
              />
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
