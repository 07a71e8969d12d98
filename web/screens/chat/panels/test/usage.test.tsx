import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { UsagePanel } from "../AccountPanels";

afterEach(cleanup);

const text = () => screen.getByTestId("usage-panel").textContent ?? "";

test("figures of a status with a personal limit and overage", () => {
  useLumbraStore.setState({
    lumbraUsageStatus: {
      planType: "Team",
      creditsRemaining: 2500,
      creditsUsed: 7500,
      creditsTotal: 10000,
      personalLimit: 2000,
      personalUsed: 500,
      overageEnabled: true,
      overageLimit: 5000,
    },
  });
  render(<UsagePanel />);
  for (const part of [
    "Team Plan",
    "$75.00 / $100.00",
    "75% consumed",
    "$25.00 left",
    "Personal Allocation",
    "$5.00 / $20.00",
    "25% of personal limit",
    "$15.00 left",
    "ENABLED",
    "Your organization has overage enabled up to $50.00.",
  ]) {
    expect(text()).toContain(part);
  }
});

test("without a status: the standard plan, nothing consumed, no personal part, overage off", () => {
  useLumbraStore.setState({ lumbraUsageStatus: null });
  render(<UsagePanel />);
  expect(text()).toContain("Standard Plan");
  expect(text()).toContain("$0.00 / $0.00");
  expect(text()).toContain("0% consumed");
  expect(text()).not.toContain("Personal Allocation");
  expect(text()).toContain("DISABLED");
  expect(text()).toContain("Contact your organization administrator to enable overage protection.");
});

test("a personal limit of zero reads as 0 percent", () => {
  useLumbraStore.setState({ lumbraUsageStatus: { personalLimit: 0, personalUsed: 300 } });
  render(<UsagePanel />);
  expect(text()).toContain("0% of personal limit");
});
