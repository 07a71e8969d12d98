import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { useProjectStore } from "@/stores/projects";
import * as dialogs from "@/ui/page-dialogs";
import { OAuthCallbackHandler, OAUTH_CALLBACK_EVENT } from "../OAuthCallbackHandler";

const KEY = "pending_oauth_callback";
const INVALID = "Invalid state parameter. Please try again.";

describe("the sign-in callback handler", () => {
  let alerts: string[];
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    useProjectStore.setState({ tabs: [], activeTabId: null, project: null });
    alerts = [];
    vi.spyOn(dialogs, "showAlert").mockImplementation(async ({ message }) => void alerts.push(message));
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("answers every callback parked before it listened, then each later one once", async () => {
    // Two links that came while the page was loading; neither belongs to a sign-in under way.
    const now = Date.now();
    localStorage.setItem(
      KEY,
      JSON.stringify([
        { code: "code-1", state: "s1", error: null, error_description: null, timestamp: now - 20 },
        { code: "code-2", state: "s2", error: null, error_description: null, timestamp: now - 10 },
      ]),
    );
    render(<OAuthCallbackHandler />);
    await waitFor(() => expect(alerts).toEqual([INVALID, INVALID]));
    expect(localStorage.getItem(KEY)).toBeNull();

    // A later link, parked and raised as the window's script does: handled once.
    const third = { code: "code-3", state: "s3", error: null, error_description: null, timestamp: Date.now() };
    act(() => {
      localStorage.setItem(KEY, JSON.stringify([third]));
      window.dispatchEvent(new CustomEvent(OAUTH_CALLBACK_EVENT, { detail: third }));
    });
    await waitFor(() => expect(alerts).toHaveLength(3));
    act(() => void window.dispatchEvent(new CustomEvent(OAUTH_CALLBACK_EVENT, { detail: third })));
    await new Promise((r) => setTimeout(r, 50));
    expect(alerts).toHaveLength(3);
  });
});
