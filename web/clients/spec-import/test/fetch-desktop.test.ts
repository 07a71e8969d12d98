import { afterEach, expect, test, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { fetchApiSpec } from "../fetch";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
  vi.unstubAllGlobals();
});

// The page's fetch of a host that sends no CORS headers fails as the browser's TypeError.
const refused = () => vi.stubGlobal("fetch", vi.fn(() => Promise.reject(new TypeError("Load failed"))));

test("in the desktop program a document the page cannot fetch comes through the native proxy", async () => {
  refused();
  shell = installFakeShell();
  shell.on("http_proxy", () => ({
    ok: { status: 200, headers: { "content-type": "application/yaml" }, body: "swagger: '2.0'\nhost: docs.test\npaths: {}\n" },
  }));
  const spec = await fetchApiSpec("https://docs.test/spec");
  expect(spec.baseUrl).toBe("https://docs.test/");
  expect(shell.calls.find((c) => c.cmd === "http_proxy")?.args).toMatchObject({ url: "https://docs.test/spec", method: "GET" });
});

test("the proxy's failures reach the caller as errors with messages", async () => {
  refused();
  shell = installFakeShell();
  shell.on("http_proxy", () => ({ ok: { status: 404, headers: {}, body: "" } }));
  await expect(fetchApiSpec("https://docs.test/a")).rejects.toThrow("Failed to fetch OpenAPI spec: 404 Not Found");
  shell.on("http_proxy", () => ({ err: "HTTP request failed: Could not resolve host" }));
  await expect(fetchApiSpec("https://docs.test/a")).rejects.toThrow(new Error("HTTP request failed: Could not resolve host"));
});

test("outside the desktop program the page's own failure is handed on", async () => {
  refused();
  await expect(fetchApiSpec("https://docs.test/a")).rejects.toThrow(new TypeError("Load failed"));
});
