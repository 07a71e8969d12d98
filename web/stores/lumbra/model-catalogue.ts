// The built-in model catalogue: what the pickers offer before, or without,
// the gateway's own list.
import type { ModelInfo } from "@/clients/gateway/types";

export const AVAILABLE_MODELS: readonly ModelInfo[] = [
  { id: "openrouter/auto", name: "AutoRouter", provider: "OpenRouter", description: "Smart auto-routing to optimal model", isFree: false },
  { id: "google/gemini-2.0-flash-exp:free", name: "Gemini 2.0 Flash", provider: "Google", description: "Fast Gemini (Free)", isFree: true },
  { id: "meta-llama/llama-3.2-3b-instruct:free", name: "Llama 3.2 3B", provider: "Meta", description: "Lightweight Llama", isFree: true },
  { id: "google/gemma-2-9b-it:free", name: "Gemma 2 9B", provider: "Google", description: "Google open model", isFree: true },
  { id: "mistralai/mistral-7b-instruct:free", name: "Mistral 7B", provider: "Mistral", description: "Fast Mistral model", isFree: true },
  { id: "anthropic/claude-sonnet-4", name: "Claude Sonnet 4", provider: "Anthropic", description: "Latest Claude model", isFree: false },
  { id: "anthropic/claude-3.5-sonnet", name: "Claude 3.5 Sonnet", provider: "Anthropic", description: "Fast and intelligent", isFree: false },
  { id: "openai/gpt-4o", name: "GPT-4o", provider: "OpenAI", description: "Most capable GPT-4", isFree: false },
  { id: "openai/gpt-4o-mini", name: "GPT-4o Mini", provider: "OpenAI", description: "Fast and affordable", isFree: false },
];

export const DEFAULT_MODEL = "openrouter/auto";
export const FREE_MODELS: readonly ModelInfo[] = AVAILABLE_MODELS.filter((m) => m.isFree);
export const PREMIUM_MODELS: readonly ModelInfo[] = AVAILABLE_MODELS.filter((m) => !m.isFree);
export const FREE_MODELS_ENABLED = true;

export const MODELS_CACHE_KEY = "ferrowyn_models";
export const MODELS_TIMESTAMP_KEY = "ferrowyn_models_timestamp";
export const CURRENT_MODEL_KEY = "current_model";
