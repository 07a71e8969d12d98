import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import {
  DESKTOP_REDIRECT_URI,
  getPendingOAuthCallback,
  storeOAuthCallback,
  useIsDesktopApp,
  useOAuthRedirectUri,
} from "../index";
import { installFakeShell } from "./fake-shell";

const KEY = "pending_oauth_callback";
const NOW = 1_700_000_000_000;

describe("the parked OAuth callback", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const park = (record: object) => localStorage.setItem(KEY, JSON.stringify(record));

  it.each([
    ["exactly 300000 ms old", { code: "c", state: "s", timestamp: NOW - 300000 }, true],
    ["300001 ms old", { code: "c", state: "s", timestamp: NOW - 300001 }, false],
    ["without a timestamp", { code: "c", state: "s" }, true],
  ])("%s", (_name, record, fresh) => {
    park(record);
    expect(getPendingOAuthCallback()).toEqual(fresh ? record : null);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it("is read once", () => {
    storeOAuthCallback({ code: "c", state: "s", error: null, error_description: null });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual([
      { code: "c", state: "s", error: null, error_description: null, timestamp: NOW },
    ]);
    expect(getPendingOAuthCallback()).toMatchObject({ code: "c", state: "s" });
    expect(getPendingOAuthCallback()).toBeNull();
  });

  it("takes callbacks parked before the page listened one by one, oldest first, stale ones passed over", () => {
    localStorage.setItem(
      KEY,
      JSON.stringify([
        { code: "a", state: "1", timestamp: NOW - 1000 },
        { code: "old", state: "x", timestamp: NOW - 300001 },
        { code: "b", state: "2", timestamp: NOW - 10 },
      ]),
    );
    vi.setSystemTime(NOW + 5);
    storeOAuthCallback({ code: "c", state: "3", error: null, error_description: null });
    const taken: Array<string | null | undefined> = [];
    for (let parked = getPendingOAuthCallback(); parked !== null; parked = getPendingOAuthCallback()) taken.push(parked.code);
    expect(taken).toEqual(["a", "b", "c"]);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it("answers null and leaves the key when the text is not JSON", () => {
    localStorage.setItem(KEY, "{not json");
    expect(getPendingOAuthCallback()).toBeNull();
    expect(localStorage.getItem(KEY)).toBe("{not json");
    expect(getPendingOAuthCallback()).toBeNull();
  });

  it("answers null when nothing is parked", () => {
    expect(getPendingOAuthCallback()).toBeNull();
  });
});

describe("hooks render the same first frame everywhere", () => {
  function Probe({ seen }: { seen: Array<[boolean, string]> }) {
    seen.push([useIsDesktopApp(), useOAuthRedirectUri()]);
    return null;
  }

  it("in a browser", () => {
    const seen: Array<[boolean, string]> = [];
    render(<Probe seen={seen} />);
    expect(seen[0]).toEqual([false, ""]);
    expect(seen.at(-1)).toEqual([false, `${window.location.origin}/auth/callback`]);
  });

  it("in the desktop app", () => {
    const shell = installFakeShell();
    try {
      const seen: Array<[boolean, string]> = [];
      render(<Probe seen={seen} />);
      expect(seen[0]).toEqual([false, ""]);
      expect(seen.at(-1)).toEqual([true, DESKTOP_REDIRECT_URI]);
    } finally {
      shell.remove();
    }
  });
});
