import { afterEach, describe, expect, test } from "vitest";
import { accessErrorGroup } from "@/clients/gateway/access-errors";
import { getFreeModels, getModelById, getModelProvider, getModels, getModelsByProvider, getPremiumModels, getProviders } from "@/stores/lumbra/models";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { AVAILABLE_MODELS } from "@/stores/lumbra/model-catalogue";
import type { ModelInfo } from "@/clients/gateway/types";

const served: ModelInfo[] = [
  { id: "deepseek/deepseek-chat", name: "DeepSeek Chat", provider: "DeepSeek", description: "", isFree: false },
  { id: "google/gemma-2-9b-it:free", name: "Gemma 2 9B", provider: "Google", description: "", isFree: true },
  { id: "google/gemini-pro", name: "Gemini Pro", provider: "Google", description: "", isFree: false },
];

afterEach(() => useLumbraStore.setState({ models: [...AVAILABLE_MODELS] }));

describe("catalogue lookups", () => {
  test("read the store's current list unless one is passed", () => {
    useLumbraStore.setState({ models: served });
    expect(getModels().map((m) => m.id)).toEqual(served.map((m) => m.id));
    expect(getFreeModels().map((m) => m.id)).toEqual(["google/gemma-2-9b-it:free"]);
    expect(getPremiumModels().map((m) => m.id)).toEqual(["deepseek/deepseek-chat", "google/gemini-pro"]);
    expect(getProviders()).toEqual(["DeepSeek", "Google"]);
    expect(getModelsByProvider("Google").map((m) => m.name)).toEqual(["Gemma 2 9B", "Gemini Pro"]);
    expect(getModelById("openai/gpt-4o")).toBeUndefined();
    expect(getModelById("openai/gpt-4o", AVAILABLE_MODELS)?.name).toBe("GPT-4o");
    expect(getProviders(AVAILABLE_MODELS)).toEqual(["OpenRouter", "Google", "Meta", "Mistral", "Anthropic", "OpenAI"]);
  });

  test.each([
    ["openai/gpt-4o", "OpenAI"], // from the entry
    ["openrouter/auto", "OpenRouter"],
    ["deepseek/deepseek-r1", "DeepSeek"],
    ["meta-llama/llama-4", "Meta"],
    ["mistralai/mixtral", "Mistral"],
    ["x-ai/grok", "x-ai"],
    ["plain", "Unknown"],
  ])("the provider of %s is %s", (id, provider) => {
    expect(getModelProvider(id, AVAILABLE_MODELS)).toBe(provider);
  });

  test("access codes fall in four icon groups", () => {
    const codes = ["LUMBRA_ACCESS_DENIED", "USER_LIMIT_EXCEEDED", "CREDITS_EXHAUSTED", "HARD_LIMIT_REACHED", "MODEL_NOT_ALLOWED", "OTHER", undefined];
    expect(codes.map(accessErrorGroup)).toEqual(["denied", "limit", "limit", "limit", "model", "other", "other"]);
  });
});
