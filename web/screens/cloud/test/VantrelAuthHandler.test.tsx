import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { markBrowserSignInStarted } from "@/clients/cloud/pending-sign-in";
import { useStandIn } from "@/test-support/stand-in";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { PENDING_VANTREL_AUTH_KEY, VANTREL_AUTH_EVENT } from "@/clients/cloud/auth-callback";
import { VantrelAuthHandler } from "../VantrelAuthHandler";

// The native event road: the bridge is replaced by one whose listeners the test calls.
const nativeListeners = vi.hoisted(() => new Map<string, (payload: unknown) => void>());
vi.mock("@/native", () => ({
  isDesktopApp: () => true,
  listen: async (name: string, handler: (payload: unknown) => void) => {
    nativeListeners.set(name, handler);
    return () => nativeListeners.delete(name);
  },
}));

// eslint-disable-next-line react-hooks/rules-of-hooks -- a per-file test lifecycle helper, not a React hook
const cloud = useStandIn("cloud");
let base: string;
beforeAll(() => {
  base = `${cloud.origin}/api/v1`;
});
beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem("vantrel_api_url", base);
  useLumbraStore.setState(initialFields());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const signIn = { token: "cloud-token-1", apiUrl: null, error: null, error_description: null };
const park = () => localStorage.setItem(PENDING_VANTREL_AUTH_KEY, JSON.stringify({ ...signIn, timestamp: Date.now() }));
// Each answer below is the one to a sign-in this window started.
const started = () => markBrowserSignInStarted();
const signedIn = () => waitFor(() => expect(useLumbraStore.getState().vantrelToken).toBe("cloud-token-1"));
const signOut = () => act(() => useLumbraStore.getState().clearVantrelAuth());
const profileGets = async () => (await cloud.requests()).filter((r) => r.path === "/api/v1/auth/profile").length;

describe("the sign-in handler", () => {
  test("takes answers from the parked record on mount and after focus, the page event and the native event", async () => {
    started();
    park();
    const { unmount } = render(<VantrelAuthHandler />);
    await signedIn();
    expect(localStorage.getItem(PENDING_VANTREL_AUTH_KEY)).toBeNull();
    expect(screen.getByTestId("vantrel-auth-notice").textContent).toBe("Welcome back, Ada!");

    signOut();
    started();
    park();
    act(() => void window.dispatchEvent(new Event("focus")));
    await signedIn();

    signOut();
    started();
    act(() => void window.dispatchEvent(new CustomEvent(VANTREL_AUTH_EVENT, { detail: { ...signIn, timestamp: Date.now() } })));
    await signedIn();

    signOut();
    started();
    await waitFor(() => expect(nativeListeners.has(VANTREL_AUTH_EVENT)).toBe(true));
    act(() => nativeListeners.get(VANTREL_AUTH_EVENT)!(signIn));
    await signedIn();
    expect(await profileGets()).toBe(4);

    // Unmounted, it takes nothing more.
    unmount();
    signOut();
    window.dispatchEvent(new CustomEvent(VANTREL_AUTH_EVENT, { detail: { ...signIn, timestamp: Date.now() } }));
    expect(nativeListeners.has(VANTREL_AUTH_EVENT)).toBe(false);
    await new Promise((r) => setTimeout(r, 150));
    expect(await profileGets()).toBe(4);
  });

  test("a stored token without a stored user loads the profile on mount", async () => {
    localStorage.setItem("vantrel_jwt_token", "cloud-token-1");
    render(<VantrelAuthHandler />);
    await waitFor(() => expect(useLumbraStore.getState().vantrelUser?.email).toBe("ada@example.test"));
    expect(await profileGets()).toBe(1);
  });

  test("shows one notice at a time, each for 4000 ms or until closed", async () => {
    vi.useFakeTimers();
    render(<VantrelAuthHandler />);
    const send = async (error: string) => {
      window.dispatchEvent(new CustomEvent(VANTREL_AUTH_EVENT, { detail: { ...signIn, token: null, error, timestamp: Date.now() } }));
      await act(async () => {});
    };
    const notice = () => screen.queryByTestId("vantrel-auth-notice");
    await send("first");
    expect(notice()?.textContent).toBe("Authentication error: first");
    expect(notice()?.dataset.kind).toBe("error");
    act(() => void vi.advanceTimersByTime(3000));
    await send("second");
    expect(screen.getAllByTestId("vantrel-auth-notice")).toHaveLength(1);
    expect(notice()?.textContent).toBe("Authentication error: second");
    act(() => void vi.advanceTimersByTime(3999));
    expect(notice()).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(notice()).toBeNull();

    await send("third");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(notice()).toBeNull();
  });
});
