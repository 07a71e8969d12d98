"use client";

// The dialog shown when the usage status no longer offers the selected model.
import { useMemo } from "react";
import { trackEvent } from "@/clients/analytics/analytics";
import { isModelRevoked, offeredModels } from "@/clients/gateway/catalogue";
import { getModelById } from "@/stores/lumbra/models";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { GroupedSelect } from "@/ui";
import { Dialog } from "./ChatDialogs";

export function ModelAccessChanged() {
  const models = useLumbraStore((s) => s.models);
  const status = useLumbraStore((s) => s.lumbraUsageStatus);
  const current = useLumbraStore((s) => s.currentModel);
  const offered = useMemo(() => offeredModels(models, status), [models, status]);
  if (!isModelRevoked(offered, status, current)) return null;

  const choose = (id: string, event: string, properties: Record<string, unknown>) => {
    useLumbraStore.getState().setCurrentModel(id);
    trackEvent(event, properties);
  };
  const premium = offered.filter((m) => !m.isFree).map((m) => ({ id: m.id, label: m.name, subLabel: m.provider }));
  const free = offered.filter((m) => m.isFree).map((m) => ({ id: m.id, label: m.name, subLabel: m.provider, badge: "FREE" }));
  const groups = [
    ...(premium.length > 0 ? [{ label: "Premium Models", options: premium }] : []),
    ...(free.length > 0 ? [{ label: "Free Models", options: free }] : []),
  ];
  return (
    <Dialog label="Model Access Changed">
      <h2 className="text-lg font-semibold">Model Access Changed</h2>
      <p className="text-sm text-muted-foreground">Please select a different model</p>
      <p className="mt-2 text-sm">
        The model {getModelById(current, models)?.name ?? current} is no longer available for your organization. Please select a model from the list
        below to continue.
      </p>
      <p className="mt-3 block text-sm font-medium">Select New Model</p>
      <GroupedSelect
        value=""
        placeholder="Select a model..."
        groups={groups}
        onChange={(id) => {
          if (offered.some((m) => m.id === id)) choose(id, "model_changed_after_revocation", { old_model: current, new_model: id });
          else useLumbraStore.getState().setCurrentModel(id);
        }}
      />
      <div className="mt-4 flex justify-end">
        <button
          type="button"
          className="rounded bg-primary px-3 py-1.5 text-sm text-primary-foreground"
          onClick={() => {
            if (offered[0]) choose(offered[0].id, "model_auto_selected_after_revocation", { new_model: offered[0].id });
          }}
        >
          Continue
        </button>
      </div>
    </Dialog>
  );
}
