import { beforeEach, describe, expect, test, vi } from "vitest";

const client = vi.hoisted(() => ({ init: vi.fn(), capture: vi.fn(), identify: vi.fn() }));
vi.mock("posthog-js/no-external", () => ({ default: client }));

import { identifyUser, initAnalytics, resetAnalyticsForTests, trackEvent, trackPageView } from "../analytics";

beforeEach(() => {
  resetAnalyticsForTests();
  vi.clearAllMocks();
});

describe("without a project key", () => {
  test("one warning per load, the client is never started and nothing is sent", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await initAnalytics({ key: "" });
    await initAnalytics({ key: "" });
    trackEvent("app_launched", { platform: "desktop" });
    trackPageView("/tools");
    identifyUser("u", "u@example.test");
    expect(warn.mock.calls).toEqual([["[Analytics] PostHog key missing, analytics disabled"]]);
    expect(client.init).not.toHaveBeenCalled();
    expect(client.capture).not.toHaveBeenCalled();
    expect(client.identify).not.toHaveBeenCalled();
    warn.mockRestore();
  });
});

describe("with a project key", () => {
  beforeEach(async () => {
    await initAnalytics({ key: "phc_test", host: "http://127.0.0.1:9" });
  });

  test("starts once, with page views and autocapture off and state in local storage", async () => {
    await initAnalytics({ key: "phc_other" });
    expect(client.init).toHaveBeenCalledTimes(1);
    const [key, options] = client.init.mock.calls[0];
    expect(key).toBe("phc_test");
    expect(options).toMatchObject({
      api_host: "http://127.0.0.1:9",
      capture_pageview: false,
      autocapture: false,
      persistence: "localStorage",
    });
  });

  test("the fixed properties win over the caller's", () => {
    trackEvent("tool_executed", { tool_name: "add", platform: "web", app_version: "0" });
    trackEvent("test_cases_history_cleared");
    expect(client.capture.mock.calls).toEqual([
      ["tool_executed", { tool_name: "add", platform: "desktop", app_version: "1.0.0" }],
      ["test_cases_history_cleared", { app_version: "1.0.0", platform: "desktop" }],
    ]);
  });

  test("a page view carries its name and no fixed properties", () => {
    trackPageView("Settings", { from: "sidebar" });
    expect(client.capture.mock.calls).toEqual([["$pageview", { page_name: "Settings", from: "sidebar" }]]);
  });

  test("identify sends the e-mail with the person properties", () => {
    identifyUser("user_1", "ada@example.test", { first_name: "Ada", organizations_count: 2 });
    expect(client.identify).toHaveBeenCalledWith("user_1", { email: "ada@example.test", first_name: "Ada", organizations_count: 2 });
  });

  test("a failing client never reaches the caller", () => {
    client.capture.mockImplementationOnce(() => {
      throw new Error("queue full");
    });
    expect(() => trackEvent("x")).not.toThrow();
  });
});
