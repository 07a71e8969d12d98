// @vitest-environment node
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { fetchApiSpec } from "../fetch";

const OPENAPI_JSON = JSON.stringify({ openapi: "3.0.0", info: { title: "Served" }, paths: { "/a": { get: {} } } });
const OPENAPI_YAML = "openapi: 3.0.0\ninfo:\n  title: Served YAML\n  version: 1.10\npaths:\n  /a:\n    get: {}\n";

let server: Server;
let base = "";
let requests = 0;

beforeAll(async () => {
  server = createServer((req, res) => {
    requests++;
    const route: Record<string, [number, string, string]> = {
      "/spec.json": [200, "application/json", OPENAPI_JSON],
      "/spec": [200, "application/x-yaml", OPENAPI_YAML],
      "/spec.yml": [200, "text/plain", OPENAPI_YAML],
      "/spec.yaml?v=1": [200, "text/plain", OPENAPI_YAML],
      "/package.json": [200, "application/json", JSON.stringify({ name: "not-an-api" })],
      "/notes": [200, "text/plain", "this is not a spec"],
      "/page": [200, "text/html", "<!doctype html>\n<html><body>Docs</body></html>"],
      "/broken.json": [200, "application/json", '{"openapi": '],
      "/bare": [200, "", "plain: [unclosed"],
    };
    const [status, type, body] = route[req.url ?? ""] ?? [404, "text/plain", "gone"];
    res.writeHead(status, { "content-type": type });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

describe("fetching a document", () => {
  test.each([
    ["/spec.json", "Served"],
    ["/spec", "Served YAML"],
    ["/spec.yml", "Served YAML"],
  ])("%s is read by its type or name", async (path, title) => {
    const spec = await fetchApiSpec(base + path);
    expect(spec.title).toBe(title);
    // Without servers, the base is where the document came from.
    expect(spec.baseUrl).toBe(base);
  });

  test("a YAML document the type and name do not announce is still read", async () => {
    expect((await fetchApiSpec(`${base}/spec.yaml?v=1`)).title).toBe("Served YAML");
  });

  test.each([
    ["/notes", "(text/plain) is neither JSON nor YAML"],
    ["/page", "(text/html) is neither JSON nor YAML"],
    ["/bare", "(no content type) is neither JSON nor YAML"],
    // A type that names JSON adds its reader's complaint.
    ["/broken.json", "(application/json) is neither JSON nor YAML: "],
  ])("%s: a document of neither kind names its address and type", async (path, text) => {
    const message = await fetchApiSpec(base + path).then(
      () => "",
      (error: Error) => error.message,
    );
    const expected = `The document at ${base}${path} ${text}`;
    if (text.endsWith(": ")) expect(message.startsWith(expected) && message.length > expected.length).toBe(true);
    else expect(message).toBe(expected);
  });

  test.each(["not a url", "localhost:8080/spec.json", "/openapi.json", "file:///etc/passwd", "ftp://host/spec.json"])(
    "%s is refused before any fetch, named",
    async (address) => {
      const before = requests;
      await expect(fetchApiSpec(address)).rejects.toThrow(`"${address}" is not an absolute http or https address`);
      expect(requests).toBe(before);
    },
  );

  test("an unsuccessful status and a document of no format give their texts", async () => {
    await expect(fetchApiSpec(`${base}/missing.json`)).rejects.toThrow("Failed to fetch OpenAPI spec: 404 Not Found");
    await expect(fetchApiSpec(`${base}/package.json`)).rejects.toThrow(/^Unrecognized API specification format/);
  });
});
