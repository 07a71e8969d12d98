import { describe, expect, test } from "vitest";
import { formatCentsUsd, getAccessErrorAction, getAccessErrorTitle, getUsagePercent } from "@/clients/gateway/access-errors";
import { getModelDisplayName, isModelRevoked, offeredModels } from "@/clients/gateway/catalogue";
import { AVAILABLE_MODELS } from "@/stores/lumbra/model-catalogue";

const models = [...AVAILABLE_MODELS];
const ids = (status: Parameters<typeof offeredModels>[1]) => offeredModels(models, status).map((m) => m.id);

describe("offered models and revocation", () => {
  test("narrowing by the usage status", () => {
    expect(ids(null)).toHaveLength(models.length);
    expect(ids({ allModelsEnabled: true, allowedModels: [] })).toHaveLength(models.length);
    expect(ids({ allModelsEnabled: false, allowedModels: ["anthropic/"] })).toEqual(["anthropic/claude-sonnet-4", "anthropic/claude-3.5-sonnet"]);
    expect(ids({ allModelsEnabled: false, allowedModels: ["openai/gpt-4o", ""] })).toEqual(["openai/gpt-4o", "openai/gpt-4o-mini"]);
    expect(ids({ allModelsEnabled: false, allowedModels: [] })).toEqual([]);
    expect(ids({ allModelsEnabled: false })).toEqual([]);
  });

  test("a selected model is revoked unless it is, or begins with, an offered id", () => {
    const status = { allModelsEnabled: false, allowedModels: ["anthropic/"] };
    const offered = offeredModels(models, status);
    expect(isModelRevoked(offered, status, "openai/gpt-4o")).toBe(true);
    expect(isModelRevoked(offered, status, "anthropic/claude-sonnet-4:beta")).toBe(false);
    expect(isModelRevoked(offered, null, "openai/gpt-4o")).toBe(false);
    expect(isModelRevoked([], { allModelsEnabled: false, allowedModels: [] }, "openai/gpt-4o")).toBe(false);
    expect([getModelDisplayName("openai/gpt-4o", models), getModelDisplayName("a/b/c", models), getModelDisplayName("plain", models)]).toEqual([
      "GPT-4o",
      "c",
      "plain",
    ]);
  });
});

describe("access-error texts and numbers", () => {
  test("titles, actions, percent and money", () => {
    expect(getAccessErrorTitle("MODEL_NOT_ALLOWED")).toBe("Model Not Available");
    expect(getAccessErrorTitle("SOMETHING_ELSE")).toBe("Access Error");
    expect(getAccessErrorAction("CREDITS_EXHAUSTED")).toEqual({ label: "Upgrade Plan", path: "/settings?tab=billing" });
    expect(getAccessErrorAction("LUMBRA_ACCESS_DENIED")).toBeNull();
    expect([getUsagePercent(150, 100), getUsagePercent(5, 0), getUsagePercent(1, 3)]).toEqual([100, 0, 33]);
    expect(formatCentsUsd(1234)).toBe("$12.34");
  });
});
