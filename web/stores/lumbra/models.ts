// Looking models up in the catalogue: the store's current list unless one is passed.
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import type { ModelInfo } from "@/clients/gateway/types";

const PROVIDER_NAMES: Record<string, string> = {
  anthropic: "Anthropic",
  openai: "OpenAI",
  google: "Google",
  "meta-llama": "Meta",
  mistralai: "Mistral",
  deepseek: "DeepSeek",
};

export const getModels = (models?: readonly ModelInfo[]): ModelInfo[] => [...(models ?? useLumbraStore.getState().models)];

export const getFreeModels = (models?: readonly ModelInfo[]) => getModels(models).filter((model) => model.isFree);

export const getPremiumModels = (models?: readonly ModelInfo[]) => getModels(models).filter((model) => !model.isFree);

export const getModelById = (id: string, models?: readonly ModelInfo[]): ModelInfo | undefined =>
  getModels(models).find((model) => model.id === id);

/** The entry's provider; else the id's first part by its usual name; "Unknown" for an id without "/". */
export function getModelProvider(id: string, models?: readonly ModelInfo[]): string {
  const known = getModelById(id, models);
  if (known) return known.provider;
  const parts = id.split("/");
  if (parts.length < 2) return "Unknown";
  return PROVIDER_NAMES[parts[0]] ?? parts[0];
}

/** The distinct providers in order of first appearance. */
export const getProviders = (models?: readonly ModelInfo[]): string[] => [...new Set(getModels(models).map((model) => model.provider))];

export const getModelsByProvider = (provider: string, models?: readonly ModelInfo[]) =>
  getModels(models).filter((model) => model.provider === provider);
