import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LumbraApi } from "@/clients/mcp/lumbra-api";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import type { ProjectTab } from "@/project-records/types";
import { createStepUp } from "../step-up";
import type { OAuthRecord } from "../flow";

const REFUSED = 'HTTP 403: {}\nSign-in challenge (HTTP 403): Bearer error="insufficient_scope", scope="files:write"';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  shell.remove();
  vi.restoreAllMocks();
});

describe("a request refused for want of scopes", () => {
  async function connected(answers: Array<"refuse" | "answer">) {
    let connects = 0;
    shell.on("mcp_connect_http", () => ({ ok: { connectionId: `http_${++connects}`, transport: "streamable", result: {} } }));
    const sends: string[] = [];
    shell.on("mcp_http_send", (args) => {
      sends.push(String(args.connectionId));
      return answers.shift() === "refuse" ? { err: REFUSED } : { ok: { jsonrpc: "2.0", id: args.id, result: { tools: [] } } };
    });
    const api = new LumbraApi();
    await api.connectToHttpServer("remote", "http://127.0.0.1:4000/mcp");
    return { api, sends };
  }

  it("signs in again once and runs the request once more on the renewed connection", async () => {
    const { api, sends } = await connected(["refuse", "answer"]);
    api.stepUp = vi.fn(async (key: string) => {
      await api.disconnectProject(key);
      await api.connectToHttpServer("remote", "http://127.0.0.1:4000/mcp");
      return key === "http://remote";
    });
    await expect(api.listTools()).resolves.toEqual({ tools: [] });
    expect(api.stepUp).toHaveBeenCalledTimes(1);
    expect(sends).toEqual(["http_1", "http_2"]);
  });

  it("a second refusal is the answer: no further sign-in", async () => {
    const { api, sends } = await connected(["refuse", "refuse", "refuse"]);
    api.stepUp = vi.fn(async () => true);
    await expect(api.listTools()).rejects.toBe(REFUSED);
    expect(api.stepUp).toHaveBeenCalledTimes(1);
    expect(sends).toHaveLength(2);
  });
});

describe("the step-up sign-in", () => {
  const record: OAuthRecord = {
    authServerUrl: "http://127.0.0.1:9000",
    resourceMetadata: null,
    authServerMetadata: { authorization_endpoint: "http://127.0.0.1:9000/authorize", token_endpoint: "http://127.0.0.1:9000/token" },
    clientRegistration: { client_id: "c" },
    selectedScopes: ["files:read"],
    currentToken: { access_token: "old" },
    resource: "http://127.0.0.1:4000/mcp",
  };

  function harness() {
    let tabs: ProjectTab[] = [
      {
        id: "t1",
        project: { name: "remote", path: "http://remote", connectionType: "http", url: "http://127.0.0.1:4000/mcp" },
        isConnected: true,
        isConnecting: false,
        connectionError: null,
        auth: { oauthState: record },
      } as ProjectTab,
    ];
    const listeners = new Set<() => void>();
    const set = (patch: Partial<ProjectTab>) => {
      tabs = [{ ...tabs[0]!, ...patch }];
      for (const listener of [...listeners]) listener();
    };
    const opened: string[] = [];
    const outcomeListeners = new Set<(tabId: string, message: string) => void>();
    const report = (message: string) => outcomeListeners.forEach((listener) => listener("t1", message));
    const stepUp = createStepUp({
      tabs: () => tabs,
      updateRecord: (_id, oauthState) => set({ auth: { ...tabs[0]!.auth, oauthState } }),
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      onOutcome: (listener) => {
        outcomeListeners.add(listener);
        return () => outcomeListeners.delete(listener);
      },
      redirectUri: () => "quillory://oauth/callback",
      openInBrowser: async (url) => void opened.push(url),
      waitMs: 5000,
    });
    return { stepUp, set, opened, report, tabs: () => tabs };
  }

  it("asks for the named scopes beside the earlier ones and answers once the tab is back with a new token", async () => {
    const h = harness();
    const done = Promise.all([h.stepUp("http://remote", REFUSED), h.stepUp("http://remote", REFUSED)]);
    await vi.waitFor(() => expect(h.opened).toHaveLength(1));
    const url = new URL(h.opened[0]!);
    expect(url.searchParams.get("scope")).toBe("files:read files:write");
    expect(url.searchParams.get("resource")).toBe("http://127.0.0.1:4000/mcp");
    // The token is saved while the old connection is still up: not done yet.
    h.set({ auth: { oauthState: { ...record, currentToken: { access_token: "new" } } } });
    let settled = false;
    void done.then(() => (settled = true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(settled).toBe(false);
    h.set({ isConnecting: true, isConnected: false });
    h.set({ isConnecting: false, isConnected: true });
    await expect(done).resolves.toEqual([true, true]);
  });

  it("answers false at once when the new sign-in fails, so the request fails as it came", async () => {
    const h = harness();
    const done = h.stepUp("http://remote", REFUSED);
    await vi.waitFor(() => expect(h.opened).toHaveLength(1));
    h.report("OAuth error: invalid_scope");
    await expect(done).resolves.toBe(false);
  });

  it.each([
    ["a plain refusal", "HTTP 403: forbidden"],
    ["a sign-in refusal", 'HTTP 401: x\nSign-in challenge (HTTP 401): Bearer error="invalid_token"'],
  ])("leaves %s alone", async (_name, error) => {
    const h = harness();
    await expect(h.stepUp("http://remote", error)).resolves.toBe(false);
    expect(h.opened).toEqual([]);
  });
});
