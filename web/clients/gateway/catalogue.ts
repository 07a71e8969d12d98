// The models a usage status offers, and the pickers' groups.
import type { LumbraUsageStatus, ModelInfo } from "./types";

/** Every model without a status or with all models enabled; else those an entry allows (an empty list allows none). */
export function offeredModels(models: ModelInfo[], status: LumbraUsageStatus | null): ModelInfo[] {
  if (!status || status.allModelsEnabled) return models;
  const allowed = Array.isArray(status.allowedModels) ? status.allowedModels : [];
  return models.filter((model) => allowed.some((entry) => model.id === entry || (entry !== "" && model.id.startsWith(entry))));
}

/** Whether the selected model is gone from a non-empty offered list. */
export function isModelRevoked(offered: ModelInfo[], status: LumbraUsageStatus | null, selected: string): boolean {
  if (!status || offered.length === 0 || !selected) return false;
  return !offered.some((model) => model.id === selected || selected.startsWith(model.id));
}

export function getModelDisplayName(id: string, models: ModelInfo[]): string {
  const known = models.find((model) => model.id === id);
  if (known) return known.name;
  const tail = id.slice(id.lastIndexOf("/") + 1);
  return tail || id;
}
