import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { discoverAuth, registerClient } from "../requests";

// A page fetch refused the way a server without CORS headers is refused.
const refused = () => Promise.reject(new TypeError("Load failed"));

describe("OAuth requests", () => {
  beforeEach(() => {
    vi.stubGlobal("fetch", vi.fn(refused));
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("outside the desktop, a refused request names the desktop app", async () => {
    await expect(discoverAuth("http://127.0.0.1:1/x", "resource")).rejects.toThrow(
      "CORS error - OAuth discovery requires the desktop app. Error: Load failed",
    );
    await expect(registerClient("http://127.0.0.1:1/register", {})).rejects.toThrow(
      "CORS error - client registration requires the desktop app",
    );
  });

  describe("in the desktop", () => {
    let shell: FakeShell;
    let answer: { status: number; body: string };
    beforeEach(() => {
      shell = installFakeShell();
      shell.on("http_proxy", () => ({ ok: { status: answer.status, headers: {}, body: answer.body } }));
    });
    afterEach(() => shell.remove());

    it.each([
      [{ status: 200, body: '{"resource":"r"}' }, { resource: "r" }, null],
      [{ status: 404, body: "" }, null, "Discovery failed: HTTP 404"],
      [{ status: 200, body: "<html>" }, null, /^Discovery failed: /],
    ])("discovery goes through the pass-through: %j", async (reply, document, failure) => {
      answer = reply;
      const result = discoverAuth("http://127.0.0.1:1/.well-known/oauth-protected-resource", "resource");
      if (failure === null) await expect(result).resolves.toEqual(document);
      else await expect(result).rejects.toThrow(failure);
      expect(shell.calls.at(-1)).toMatchObject({ cmd: "http_proxy", args: { method: "GET", headers: {}, body: null } });
    });

    it("registration keeps an error answer and sends JSON through the pass-through", async () => {
      answer = { status: 400, body: '{"error":"invalid_client_metadata"}' };
      await expect(registerClient("http://127.0.0.1:1/register", { client_name: "n" })).resolves.toEqual({
        error: "invalid_client_metadata",
      });
      expect(shell.calls.at(-1)?.args).toMatchObject({
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: '{"client_name":"n"}',
      });
    });
  });
});
