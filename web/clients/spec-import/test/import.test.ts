import { describe, expect, test } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { parseBody } from "../fetch";
import { authFromSecurity, parameterTypeFromSchema } from "../openapi";
import { detectFormat, parseApiSpec, UNRECOGNIZED_FORMAT } from "../parse";
import { postmanAuthType } from "../postman";
import type { ParsedApi, ParsedSpec } from "../types";
import { PLACEHOLDER_BASE_URL } from "../values";

const fixture = (name: string) => readFileSync(join(__dirname, "fixtures", name), "utf8");
const petstore = () => parseBody(fixture("petstore.yaml"), true);
const swagger = () => JSON.parse(fixture("swagger.json")) as unknown;
const postman = () => JSON.parse(fixture("postman.json")) as unknown;

const names = (spec: ParsedSpec) => spec.collections.map((c) => c.name);
const api = (spec: ParsedSpec, method: string, path: string): ParsedApi => {
  const found = spec.collections.flatMap((c) => c.apis).find((a) => a.method === method && a.path === path);
  if (!found) throw new Error(`no ${method} ${path}`);
  return found;
};

describe("format detection", () => {
  test.each([
    [{ openapi: "3.1.0" }, "openapi3"],
    [{ openapi: 3, paths: {} }, "openapi3"],
    [{ swagger: "2.0", info: {}, item: [] }, "swagger2"],
    // An unquoted YAML `swagger: 2.0` reads as the number 2.
    [{ swagger: 2, paths: {} }, "swagger2"],
    [{ info: { name: "c" }, item: [] }, "postman"],
    [{ info: {}, items: [{}] }, "postman"],
    [{ paths: { "/": {} } }, "openapi3"],
    [{ openapi: "2.0" }, null],
    [{ info: { title: "x" } }, null],
    [{ paths: "" }, null],
    [[], null],
    ["text", null],
  ] as const)("%j reads as %s", (doc, format) => {
    expect(detectFormat(doc)).toBe(format);
  });

  test("a document of no format is refused with the fixed text", () => {
    expect(() => parseApiSpec({ name: "package.json", version: "1.0.0" })).toThrow(UNRECOGNIZED_FORMAT);
  });
});

describe("OpenAPI 3", () => {
  test("operations are collected by every tag, in first-met order, as one record", () => {
    const spec = parseApiSpec(petstore(), "pets.yaml");
    expect(names(spec)).toEqual(["pets", "2024", "owners"]);
    const list = api(spec, "GET", "/pets");
    expect(spec.collections[1].apis).toEqual([list]);
    expect(spec.collections[1].apis[0]).toBe(list);
    // The operation with an empty tag list joins no collection.
    expect(spec.collections.flatMap((c) => c.apis).some((a) => a.path === "/health")).toBe(false);
    expect(new Set(spec.collections.flatMap((c) => c.apis.map((a) => a.id))).size).toBe(4);
  });

  test("ids, names and texts", () => {
    const spec = parseApiSpec(petstore(), "pets.yaml");
    expect(spec).toMatchObject({ title: "Pet Store API", version: "1.0", description: "Pets and their owners", source: "openapi" });
    expect(api(spec, "GET", "/pets")).toMatchObject({ operationId: "get__pets", name: "List pets", summary: "List pets", tags: ["pets", "2024"] });
    expect(api(spec, "POST", "/pets")).toMatchObject({ operationId: "createPet", name: "createPet" });
    expect(api(spec, "GET", "/pets/{petId}")).toMatchObject({ operationId: "get__pets_{petId}", name: "get__pets_{petId}" });
    expect(api(spec, "DELETE", "/pets/{petId}").deprecated).toBe(true);
    for (const id of [spec.id, ...spec.collections.map((c) => c.id)]) expect(id).toMatch(/^[0-9a-z]{1,9}$/);
  });

  test("parameters: path item first, references followed, unnamed entries left out", () => {
    const spec = parseApiSpec(petstore(), "pets.yaml");
    expect(api(spec, "GET", "/pets").parameters).toEqual([
      { name: "trace", in: "header", type: "boolean", schema: { type: "boolean" } },
      { name: "limit", in: "query", type: "number", default: 20, schema: { type: "integer" } },
      { name: "trace", in: "query", type: "string" },
    ]);
    // A reference to a shared parameter whose schema is itself a reference.
    expect(api(spec, "GET", "/pets/{petId}").parameters).toEqual([
      { name: "petId", in: "path", required: true, type: "number", schema: { type: "integer" } },
    ]);
  });

  test("request body and responses take the referenced schema", () => {
    const post = api(parseApiSpec(petstore(), "pets.yaml"), "POST", "/pets");
    expect(post.requestBody).toEqual({
      contentType: "application/json",
      required: true,
      schema: { type: "object", required: ["name"], properties: { name: { type: "string" }, tag: { type: "string" } } },
    });
    expect(post.responses?.[0]).toMatchObject({ statusCode: "201", contentType: "application/json", description: "Created" });
    expect(post.responses?.[0].schema).toEqual(post.requestBody?.schema);
  });

  test("security: global, an operation's own, an empty own list, and a scheme the mapping does not know", () => {
    const doc = petstore() as Record<string, unknown>;
    (doc.paths as Record<string, Record<string, unknown>>)["/health"].get = { tags: ["h"], security: [{ capitalBearer: [] }] };
    const spec = parseApiSpec(doc, "pets.yaml");
    expect(spec.globalAuth).toEqual({ type: "bearer", scheme: "bearer" });
    expect(api(spec, "GET", "/pets").auth).toEqual({ type: "bearer", scheme: "bearer" });
    expect(api(spec, "POST", "/pets").auth).toEqual({ type: "api-key", name: "X-Key", in: "header" });
    expect(api(spec, "DELETE", "/pets/{petId}").auth).toBeUndefined();
    expect(api(spec, "GET", "/health").auth).toBeUndefined();
    expect(spec.securitySchemes.bearerAuth).toMatchObject({ type: "http", scheme: "bearer", bearerFormat: "JWT" });
  });

  test.each([
    [[{ url: "https://a.test/v2" }, { url: "/b" }], "https://fetched.test:8443/specs/x.yaml", "https://a.test/v2"],
    [[{ url: "{scheme}://x/{v}" }], "", "{scheme}://x/{v}"],
    // Variables take their defaults, else their first listed value.
    [[{ url: "https://{host}/v{ver}", variables: { host: { default: "api.test" }, ver: { enum: ["2", "3"] } } }], "", "https://api.test/v2"],
    // A relative server is resolved against the address the document came from.
    [[{ url: "/api/v3" }], "https://petstore.test/api/v3/openapi.json", "https://petstore.test/api/v3"],
    [[{ url: "/api/v3" }], "pets.yaml", "/api/v3"],
    [undefined, "https://fetched.test:8443/specs/x.yaml", "https://fetched.test:8443"],
    [undefined, "pets.yaml", PLACEHOLDER_BASE_URL],
    [undefined, "c:pets.yaml", PLACEHOLDER_BASE_URL],
    [undefined, "", PLACEHOLDER_BASE_URL],
  ])("servers %j from %j give base URL %s", (servers, source, base) => {
    const spec = parseApiSpec({ openapi: "3.0.0", servers, paths: { "/a": { get: {} } } }, source);
    expect(spec.baseUrl).toBe(base);
    expect(spec.collections[0].apis[0].baseUrl).toBe(base);
    if (servers) expect(spec.servers?.[0]).toBe(base);
    else expect(spec.servers).toEqual([]);
  });

  test("servers of a path item or an operation are that operation's base URL", () => {
    const spec = parseApiSpec(
      {
        openapi: "3.0.0",
        servers: [{ url: "https://main.test" }],
        paths: {
          "/a": { servers: [{ url: "https://path.test/p" }], get: {}, post: { servers: [{ url: "/op" }] } },
          "/b": { get: {} },
        },
      },
      "https://docs.test/openapi.json",
    );
    expect(api(spec, "GET", "/a").baseUrl).toBe("https://path.test/p");
    expect(api(spec, "POST", "/a").baseUrl).toBe("https://docs.test/op");
    expect(api(spec, "GET", "/b").baseUrl).toBe("https://main.test");
  });

  test("a protocol-relative server is taken as HTTPS; a relative one without an address stays", () => {
    const base = (url: string, source = "spec.json") => parseApiSpec({ openapi: "3.0.0", servers: [{ url }], paths: {} }, source).baseUrl;
    expect(base("//kubernetes.local")).toBe("https://kubernetes.local");
    expect(base("//kubernetes.local/api", "http://docs.test/openapi.json")).toBe("https://kubernetes.local/api");
    expect(base("/api/v3")).toBe("/api/v3");
  });

  test("a bare document gives one empty Default collection", () => {
    const spec = parseApiSpec({ openapi: "3.1.0" });
    expect(spec).toMatchObject({ title: "API", collections: [{ name: "Default", apis: [] }], securitySchemes: {} });
  });
});

describe("what real documents carry", () => {
  test("scalars in text members become texts; description objects give their content", () => {
    const spec = parseApiSpec({
      openapi: "3.0.0",
      info: { title: 2024, version: 2, description: { content: "about" } },
      paths: { "/a": { get: { tags: [7, "x"], summary: 5, operationId: 12 } } },
    });
    expect(spec).toMatchObject({ title: "2024", version: "2", description: "about" });
    expect(names(spec)).toEqual(["7", "x"]);
    expect(spec.collections[0].apis[0]).toMatchObject({ operationId: "12", name: "5", summary: "5" });
  });

  test("YAML versions keep their figures and a number-like tag keeps its place", () => {
    const doc = parseBody("openapi: 3.0\ninfo:\n  version: 1.10\npaths:\n  /a:\n    get:\n      tags: [b, 2024]\n", true);
    const spec = parseApiSpec(doc);
    expect(spec.version).toBe("1.10");
    expect(names(spec)).toEqual(["b", "2024"]);
  });

  test("references that lead nowhere or round in a circle leave the entry out, not the import", () => {
    const spec = parseApiSpec({
      openapi: "3.0.0",
      components: { parameters: { A: { $ref: "#/components/parameters/B" }, B: { $ref: "#/components/parameters/A" } } },
      paths: {
        "/a": {
          get: {
            parameters: [
              { $ref: "#/components/parameters/A" },
              { $ref: "other.yaml#/P" },
              { in: "query" },
              { name: "ok", in: "query", schema: { $ref: "#/nowhere" } },
            ],
          },
        },
      },
    });
    expect(spec.collections[0].apis[0].parameters).toEqual([{ name: "ok", in: "query", type: "string", schema: { $ref: "#/nowhere" } }]);
  });

  test("YAML merge keys are applied", () => {
    const doc = parseBody(
      [
        "openapi: 3.0.0",
        "x-common: &common",
        "  tags: [Shared]",
        "  parameters:",
        "    - { name: limit, in: query, schema: { type: integer } }",
        "paths:",
        "  /a:",
        "    get:",
        "      <<: *common",
        "      operationId: listA",
        "",
      ].join("\n"),
      true,
    );
    const spec = parseApiSpec(doc);
    expect(names(spec)).toEqual(["Shared"]);
    expect(api(spec, "GET", "/a").parameters.map((p) => p.name)).toEqual(["limit"]);
  });

  test("YAML whose alias loops back is refused at import", () => {
    expect(() => parseBody("a: &x\n  b: *x\n", true)).toThrow(/refers to itself/);
    expect(() => parseBody("a: [", true)).toThrow();
  });
});

describe("Swagger 2", () => {
  test("base URL, path-item parameters under the operation's, the body parameter as the body, scheme types", () => {
    const spec = parseApiSpec(swagger());
    expect(spec).toMatchObject({ title: "Legacy Orders", version: "2.1.0", baseUrl: "http://orders.test/api", source: "openapi" });
    expect(spec.servers).toBeUndefined();
    expect(names(spec)).toEqual(["orders", "Default"]);
    expect(api(spec, "GET", "/orders/{id}").parameters).toEqual([{ name: "id", in: "path", required: true, type: "integer" }]);
    expect(api(spec, "PUT", "/orders/{id}").parameters).toEqual([
      { name: "id", in: "path", required: true, type: "string" },
      { name: "page", in: "query", type: "integer", default: 1 },
    ]);
    expect(api(spec, "PUT", "/orders/{id}").requestBody).toEqual({ contentType: "application/json", schema: { type: "object" }, required: true });
    expect(api(spec, "GET", "/orders").parameters).toEqual([{ name: "status", in: "query", type: "string" }]);
    // A "basic" definition maps to no authentication.
    expect(api(spec, "PUT", "/orders/{id}").auth).toBeUndefined();
    expect(spec.globalAuth).toEqual({ type: "api-key", name: "api_key", in: "query" });
    expect(spec.securitySchemes.basicAuth).toEqual({ type: "basic", description: "user and password" });
  });

  test("form fields are one form body, multipart when a file is among them or the operation consumes it", () => {
    const form = (consumes: string[] | undefined, type: string) =>
      parseApiSpec({
        swagger: "2.0",
        consumes: ["application/json"],
        paths: {
          "/pet/{petId}": {
            parameters: [{ name: "petId", in: "path", required: true, type: "integer" }],
            post: {
              consumes,
              parameters: [
                { name: "name", in: "formData", required: true, type: "string" },
                { name: "status", in: "formData", type },
              ],
            },
          },
        },
      }).collections[0].apis[0];
    const plain = form(["application/x-www-form-urlencoded"], "string");
    expect(plain.parameters).toEqual([{ name: "petId", in: "path", required: true, type: "integer" }]);
    expect(plain.requestBody).toEqual({
      contentType: "application/x-www-form-urlencoded",
      schema: { type: "object", properties: { name: { type: "string" }, status: { type: "string" } }, required: ["name"] },
      required: true,
    });
    expect(form(undefined, "file").requestBody?.contentType).toBe("multipart/form-data");
    expect(form(["multipart/form-data"], "string").requestBody?.contentType).toBe("multipart/form-data");
  });

  const fetched = "https://docs.test:8443/specs/swagger.json";
  test.each([
    [{ host: "api.test" }, fetched, "https://api.test/"],
    [{ host: "api.test", basePath: "/v1", schemes: ["http", "https"] }, "", "http://api.test/v1"],
    // Without host the API is on the host that served the document.
    [{}, fetched, "https://docs.test:8443"],
    [{ basePath: "/v2" }, "http://docs.test/swagger.yaml", "http://docs.test/v2"],
    [{ basePath: "/v2", schemes: ["http"] }, fetched, "http://docs.test:8443/v2"],
    [{ basePath: "v2", schemes: ["https"] }, "http://docs.test/specs/swagger.json", "https://docs.test/v2"],
    // From a file there is no such host: the base stays relative and the project asks for it.
    [{}, "swagger.json", "/"],
    [{ basePath: "/v2", schemes: ["http"] }, "swagger.json", "/v2"],
    [{}, "", "/"],
  ])("%j read from %j has base URL %s", (members, source, base) => {
    const spec = parseApiSpec({ swagger: "2.0", ...members, paths: { "/a": { get: {} } } }, source);
    expect(spec.baseUrl).toBe(base);
    expect(spec.collections[0].apis[0].baseUrl).toBe(base);
  });
});

describe("Postman", () => {
  const spec = () => parseApiSpec(postman());
  const request = (name: string) => {
    const found = spec().collections.flatMap((c) => c.apis).find((a) => a.name === name);
    if (!found) throw new Error(`no ${name}`);
    return found;
  };

  test("requests land in their innermost named folder; the collection's own texts", () => {
    const s = spec();
    expect(names(s)).toEqual(["Users", "Admin", "Default"]);
    expect(s.collections.map((c) => c.apis.map((a) => a.name))).toEqual([
      ["Create user", "Export users"],
      ["Audit"],
      ["PATCH /ping", "Plain text"],
    ]);
    expect(s).toMatchObject({ title: "Team Tools", baseUrl: "https://team.test", source: "postman", globalAuth: { type: "api-key" } });
    expect(s.version).toBe("https://schema.getpostman.com/json/collection/v2.1.0/collection.json");
    expect(s.securitySchemes).toEqual({ default: { type: "api-key", name: "key", in: "header", description: "Collection-level authentication" } });
  });

  test("URLs: {{variables}} from the collection, an absolute one kept and normalised, :name segments as placeholders", () => {
    expect(request("Create user")).toMatchObject({ path: "/users", baseUrl: "https://team.test", fullUrl: "{{base_url}}/users?notify=1", method: "POST" });
    expect(request("Export users")).toMatchObject({ path: "/users/export", baseUrl: "https://export.test:8443" });
    expect(request("Audit")).toMatchObject({ path: "/log/{day}", baseUrl: "https://audit.team.test", fullUrl: "https://audit.team.test/log/{day}", method: "GET" });
  });

  test("path variables and {{variables}} a request leaves open become path parameters", () => {
    const doc = {
      info: { name: "Vaults" },
      variable: [
        { key: "baseUrl", value: "http://{{host}}/v1" },
        { key: "host", value: "vault.test" },
        { key: "vault", value: "main" },
      ],
      item: [
        { name: "Delete item", request: { method: "DELETE", url: "{{baseUrl}}/vaults/:vaultUuid/items/:itemUuid" } },
        { name: "Vault", request: { url: { raw: "{{baseUrl}}/vaults/{{vault}}", query: [{ key: "k", value: "{{vault}}" }] } } },
        { name: "Elsewhere", request: { url: "https://other.test/x/:id?y=1" } },
        { name: "Unknown base", request: { url: "{{nowhere}}/a" } },
      ],
    };
    const spec = parseApiSpec(doc);
    const byName = (name: string) => spec.collections[0].apis.find((a) => a.name === name)!;
    expect(spec.baseUrl).toBe("http://vault.test/v1");
    expect(byName("Delete item")).toMatchObject({ path: "/vaults/{vaultUuid}/items/{itemUuid}", baseUrl: "http://vault.test/v1" });
    expect(byName("Delete item").parameters).toEqual([
      { name: "vaultUuid", in: "path", required: true, type: "string" },
      { name: "itemUuid", in: "path", required: true, type: "string" },
    ]);
    expect(byName("Vault").path).toBe("/vaults/{vault}");
    expect(byName("Vault").parameters).toEqual([
      { name: "k", in: "query", required: true, type: "string", default: "main" },
      { name: "vault", in: "path", required: false, type: "string", default: "main" },
    ]);
    expect(byName("Elsewhere")).toMatchObject({ path: "/x/{id}", baseUrl: "https://other.test" });
    expect(byName("Elsewhere").parameters.map((p) => [p.name, p.in])).toEqual([["y", "query"], ["id", "path"]]);
    expect(byName("Unknown base")).toMatchObject({ path: "/a", baseUrl: "http://vault.test/v1" });
  });

  test("parameters: query, path variables and headers without credentials; disabled ones are optional", () => {
    expect(request("Create user").parameters).toEqual([
      { name: "notify", in: "query", required: true, type: "string", default: "1" },
      { name: "X-Trace", in: "header", required: false, type: "string", default: "1" },
    ]);
    expect(request("Export users").parameters).toEqual([
      { name: "format", in: "query", required: true, type: "string", default: "csv" },
      { name: "since", in: "query", required: false, type: "string", default: "2024" },
    ]);
    expect(request("Audit").parameters).toEqual([{ name: "day", in: "path", required: true, type: "string", default: "mon" }]);
  });

  test("bodies by mode and language", () => {
    expect(request("Create user").requestBody).toEqual({ contentType: "application/json", schema: { name: "Ada", age: 36 }, required: true });
    expect(request("Export users").requestBody).toEqual({ contentType: "application/xml", required: true });
    // A form without fields, like an empty raw text or `{}`, is no body.
    expect(request("Audit").requestBody).toBeUndefined();
    expect(request("PATCH /ping").requestBody).toEqual({ contentType: "application/json", required: true });
    expect(request("Plain text").requestBody).toEqual({ contentType: "text/plain", required: true });
  });

  test("empty bodies are none; form bodies carry their fields", () => {
    const body = (b: unknown) =>
      parseApiSpec({ info: { name: "b" }, item: [{ request: { method: "POST", url: "https://b.test/", body: b } }] }).collections[0].apis[0].requestBody;
    expect(body({})).toBeUndefined();
    expect(body({ mode: "raw", raw: "  " })).toBeUndefined();
    expect(body({ mode: "urlencoded", urlencoded: [{ key: "a", value: "1" }, { key: "b", value: "2", disabled: true }] })).toEqual({
      contentType: "application/x-www-form-urlencoded",
      schema: { a: "1" },
      required: true,
    });
    expect(body({ mode: "formdata", formdata: [{ key: "f", value: "x" }] })).toEqual({ contentType: "multipart/form-data", schema: { f: "x" }, required: true });
  });

  test.each([
    // The header names the raw body's type, its variables filled in.
    [{ mode: "raw", raw: "<a/>" }, [{ key: "Content-Type", value: "text/xml" }], "text/xml"],
    [{ mode: "raw", raw: "{}", options: { raw: { language: "json" } } }, [{ key: "content-type", value: "{{json}}" }], "application/vnd.api+json"],
    // Disabled, unresolved or empty, the body's own kind stands.
    [{ mode: "raw", raw: "{}" }, [{ key: "Content-Type", value: "text/xml", disabled: true }], "application/json"],
    [{ mode: "raw", raw: "{}" }, [{ key: "Content-Type", value: "{{nope}}" }], "application/json"],
    // A form is sent in its own encoding.
    [{ mode: "urlencoded", urlencoded: [{ key: "a", value: "1" }] }, [{ key: "Content-Type", value: "text/plain" }], "application/x-www-form-urlencoded"],
  ])("a Content-Type header is the body's type, not a field: %j with %j", (body, header, contentType) => {
    const api = parseApiSpec({
      info: { name: "h" },
      variable: [{ key: "json", value: "application/vnd.api+json" }],
      item: [{ request: { method: "POST", url: "https://h.test/", header: [...header, { key: "X-Id", value: "1" }], body } }],
    }).collections[0].apis[0];
    expect(api.requestBody?.contentType).toBe(contentType);
    expect(api.parameters.map((p) => p.name)).toEqual(["X-Id"]);
  });

  test("auth: the request's own, else the collection's; descriptions read from their content", () => {
    expect(request("Create user")).toMatchObject({ auth: { type: "api-key", name: "key", in: "header" }, description: "Makes a user" });
    expect(request("Export users").auth).toEqual({ type: "bearer", name: "token", in: "header" });
    expect(request("Audit").auth).toEqual({ type: "none", in: "header" });
  });

  test("without a base variable the address most requests share is the base, and they are paths below it", () => {
    const collection = (...urls: unknown[]) =>
      parseApiSpec({ info: { name: "c" }, item: urls.map((url, i) => ({ name: `r${i}`, request: { url } })) });
    const where = (spec: ParsedSpec) => spec.collections[0].apis.map((a) => [a.baseUrl, a.path]);
    const shared = collection(
      "https://api.shop.test/v2/orders?limit=5",
      "https://api.shop.test/v2/orders/:id",
      { host: ["api", "shop", "test"], path: ["v2", "carts", ":cart"] },
      "https://status.test/ping",
      "https://API.shop.test/v2/items",
    );
    expect(shared.baseUrl).toBe("https://api.shop.test/v2");
    expect(where(shared)).toEqual([
      ["https://api.shop.test/v2", "/orders"],
      ["https://api.shop.test/v2", "/orders/{id}"],
      ["https://api.shop.test/v2", "/carts/{cart}"],
      // Another origin keeps its own address.
      ["https://status.test", "/ping"],
      ["https://api.shop.test/v2", "/items"],
    ]);
    expect(shared.collections[0].apis[0].fullUrl).toBe("https://api.shop.test/v2/orders?limit=5");
    // No shared path below the origin; a placeholder segment is never part of the base.
    expect(where(collection("https://a.test/users", "https://a.test/teams/x", "https://b.test/x"))).toEqual([
      ["https://a.test", "/users"],
      ["https://a.test", "/teams/x"],
      ["https://b.test", "/x"],
    ]);
    expect(collection("https://a.test/{{v}}/users/a", "https://a.test/{{v}}/users/b").baseUrl).toBe("https://a.test");
    // One request: the base stops above its last segment; on a tie the first origin met.
    expect(where(collection("https://one.test/api/v1/users"))).toEqual([["https://one.test/api/v1", "/users"]]);
    expect(collection("https://x.test/a", "https://y.test/b").baseUrl).toBe("https://x.test");
    // Nothing absolute: the placeholder, as before.
    expect(collection("{{host}}/a", "/b").baseUrl).toBe(PLACEHOLDER_BASE_URL);
    // A base variable still decides.
    const named = parseApiSpec({ info: {}, variable: [{ key: "baseUrl", value: "https://named.test" }], item: [{ request: { url: "https://api.shop.test/v2/x" } }] });
    expect(named.baseUrl).toBe("https://named.test");
    expect(where(named)).toEqual([["https://api.shop.test", "/v2/x"]]);
  });

  test("no requests and no base-URL variable", () => {
    expect(parseApiSpec({ info: {}, item: [{ name: "empty" }] })).toMatchObject({
      title: "Postman Collection",
      baseUrl: PLACEHOLDER_BASE_URL,
      collections: [{ name: "Default", apis: [] }],
      securitySchemes: {},
    });
  });

  test.each([
    ["APIKEY", "api-key"],
    ["api_key", "api-key"],
    ["BearerAuth", "bearer"],
    ["oauth", "oauth2"],
    ["basicauth", "basic"],
    ["digest", "none"],
    [undefined, "none"],
  ])("auth type %s is %s", (type, mapped) => {
    expect(postmanAuthType(type)).toBe(mapped);
  });
});

describe("helpers", () => {
  test.each([
    [undefined, "string"],
    [{ type: "array" }, "array"],
    [{ type: "object" }, "object"],
    [{ type: "integer" }, "number"],
    [{ type: "number" }, "number"],
    [{ type: "boolean" }, "boolean"],
    [{ type: "Integer" }, "string"],
  ])("schema %j has type %s", (schema, type) => {
    expect(parameterTypeFromSchema(schema)).toBe(type);
  });

  test("security mapping looks only at the first key of the first requirement", () => {
    const schemes = { b: { type: "http", scheme: "basic" }, o: { type: "oauth2" }, d: { type: "http", scheme: "digest" } };
    expect(authFromSecurity([{ b: [], o: [] }, { o: [] }], schemes)).toEqual({ type: "basic", scheme: "basic" });
    expect(authFromSecurity([{ o: [] }], schemes)).toEqual({ type: "oauth2" });
    expect(authFromSecurity([{ d: [] }], schemes)).toBeUndefined();
    expect(authFromSecurity([{ missing: [] }], schemes)).toBeUndefined();
    expect(authFromSecurity([], schemes)).toBeUndefined();
  });
});
