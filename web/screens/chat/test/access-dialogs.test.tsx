import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { AVAILABLE_MODELS } from "@/stores/lumbra/model-catalogue";
import { AccessErrorDialog } from "../AccessErrorDialog";
import { ModelAccessChanged } from "../ModelAccessChanged";

vi.mock("next/navigation", () => ({ useRouter: () => ({ push: vi.fn() }) }));

afterEach(() => {
  cleanup();
  useLumbraStore.setState({ lumbraAccessError: null, lumbraUsageStatus: null, models: [...AVAILABLE_MODELS] });
});

describe("the access-error dialog", () => {
  const gateway = useStandIn("gateway");

  function open(errorCode: string) {
    const order: string[] = [];
    const onRetry = vi.fn(() => order.push(`retry after ${useLumbraStore.getState().models.length} models`));
    const onDismiss = vi.fn(() => order.push("dismiss"));
    useLumbraStore.getState().setGatewayUrl(gateway.origin);
    useLumbraStore.getState().setLumbraAccessError({ isOpen: true, errorCode, errorMessage: "refused", onRetry, onDismiss });
    render(<AccessErrorDialog />);
    return { onRetry, onDismiss, order };
  }

  test.each([
    ["the close mark", "Close"],
    ["Dismiss", "Dismiss"],
  ])("closing through %s ends the request: no retry", async (_way, label) => {
    const { onRetry, onDismiss } = open("LUMBRA_ACCESS_DENIED");
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(onDismiss).toHaveBeenCalledOnce();
    expect(onRetry).not.toHaveBeenCalled();
    expect(useLumbraStore.getState().lumbraAccessError).toBeNull();
  });

  test("a refused model: Retry runs once the model list is fetched again; its action does not retry", async () => {
    const first = open("MODEL_NOT_ALLOWED");
    expect(document.querySelector('[data-icon-group="model"]')).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    // The stand-in serves three models; the built-in list has nine.
    await waitFor(() => expect(first.order).toEqual(["retry after 3 models"]));
    cleanup();
    const second = open("MODEL_NOT_ALLOWED");
    fireEvent.click(screen.getByRole("button", { name: "Select Model" }));
    await waitFor(() => expect(second.order).toEqual(["dismiss"]));
  });
});

describe("Model Access Changed", () => {
  test.each([
    ["openai/gpt-4o", "The model GPT-4o is no longer"],
    ["vendor/team/model-x", "The model vendor/team/model-x is no longer"],
  ])("names %s by its catalogue name, else by its id", (current, text) => {
    useLumbraStore.setState({ currentModel: current, lumbraUsageStatus: { allModelsEnabled: false, allowedModels: ["anthropic/"] } });
    render(<ModelAccessChanged />);
    expect(screen.getByRole("dialog").textContent).toContain(text);
  });
});
