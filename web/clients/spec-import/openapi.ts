// The OpenAPI 3 and Swagger 2 readers: operations by path and method,
// collected by tag.
import { collectByTag } from "./collections";
import type { ApiParameter, ApiResponse, AuthConfig, ParsedApi, ParsedSpec, RequestBody, SecurityScheme } from "./types";
import {
  asList,
  asObject,
  bool,
  deref,
  generateImportId,
  isObject,
  isSet,
  PLACEHOLDER_BASE_URL,
  setText,
  text,
  type Doc,
} from "./values";

const METHODS = ["get", "post", "put", "delete", "patch", "head", "options"] as const;

/** The first scheme the first requirement names, by its type; none for every other case. */
export function authFromSecurity(security: unknown, schemes: Doc): AuthConfig | undefined {
  if (!Array.isArray(security) || security.length === 0) return undefined;
  const first = security[0];
  if (!isObject(first)) return undefined;
  const key = Object.keys(first)[0];
  if (key === undefined) return undefined;
  const scheme = schemes[key];
  if (!isObject(scheme)) return undefined;
  switch (scheme.type) {
    case "apiKey":
      return { type: "api-key", name: text(scheme.name), in: text(scheme.in) };
    case "http":
      if (scheme.scheme === "bearer") return { type: "bearer", scheme: "bearer" };
      if (scheme.scheme === "basic") return { type: "basic", scheme: "basic" };
      return undefined;
    case "oauth2":
      return { type: "oauth2" };
    default:
      return undefined;
  }
}

export function parameterTypeFromSchema(schema: unknown): string {
  switch (isObject(schema) ? schema.type : undefined) {
    case "array":
      return "array";
    case "object":
      return "object";
    case "integer":
    case "number":
      return "number";
    case "boolean":
      return "boolean";
    default:
      return "string";
  }
}

/** Named schemes with their references followed; an entry without a type is left out. */
function schemeMap(doc: Doc, source: unknown): Doc {
  const map: Doc = {};
  for (const [name, entry] of Object.entries(asObject(source))) {
    const scheme = deref(doc, entry);
    if (isObject(scheme)) map[name] = scheme;
  }
  return map;
}

function schemeRecords(schemes: Doc, withOpenApiKeys: boolean): Record<string, SecurityScheme> {
  const records: Record<string, SecurityScheme> = {};
  for (const [name, value] of Object.entries(schemes)) {
    const scheme = value as Doc;
    const type = text(scheme.type);
    if (type === undefined) continue;
    records[name] = {
      type,
      name: text(scheme.name),
      in: text(scheme.in),
      ...(withOpenApiKeys ? { scheme: text(scheme.scheme), bearerFormat: text(scheme.bearerFormat), flows: scheme.flows } : {}),
      description: text(scheme.description),
    };
  }
  return records;
}

/**
 * Parameter entries with their references followed. An entry that still has
 * no name or place (a reference to elsewhere) cannot become a tool field and
 * is left out, so it does not sink the whole generation.
 */
function parameterEntries(doc: Doc, lists: unknown[]): Doc[] {
  // Keyed by place and name: an operation's own entry replaces the path
  // item's entry of the same name and place, where the path item had it.
  const entries = new Map<string, Doc>();
  for (const list of lists)
    for (const raw of asList(list)) {
      const entry = deref(doc, raw);
      if (isObject(entry) && text(entry.name) !== undefined && text(entry.in) !== undefined)
        entries.set(`${text(entry.in)}\u0000${text(entry.name)}`, entry);
    }
  return [...entries.values()];
}

function openApiParameter(doc: Doc, entry: Doc): ApiParameter {
  const schema = deref(doc, entry.schema);
  return {
    name: text(entry.name)!,
    in: text(entry.in)!,
    required: bool(entry.required),
    type: parameterTypeFromSchema(schema),
    description: text(entry.description),
    default: entry.default,
    schema,
  };
}

function swaggerParameter(entry: Doc): ApiParameter {
  return {
    name: text(entry.name)!,
    in: text(entry.in)!,
    required: bool(entry.required),
    type: setText(entry.type) ?? "string",
    description: text(entry.description),
    default: entry.default,
  };
}

/** Media types a Swagger 2 operation consumes: its own, else the document's. */
function consumesOf(doc: Doc, operation: Doc): string[] {
  const own = asList(operation.consumes).map(text).filter((t): t is string => t !== undefined);
  if (own.length > 0) return own;
  return asList(doc.consumes).map(text).filter((t): t is string => t !== undefined);
}

/**
 * Swagger 2 sends its body as a parameter: `in: body` carries the schema,
 * `in: formData` entries are the fields of a form. Both become the request
 * body, with the media type the operation consumes.
 */
function swaggerBody(doc: Doc, operation: Doc, entries: Doc[]): RequestBody | undefined {
  const consumes = consumesOf(doc, operation);
  const body = entries.find((e) => e.in === "body");
  if (body) {
    return {
      contentType: consumes.find((t) => /json/i.test(t)) ?? consumes[0] ?? "application/json",
      schema: deref(doc, body.schema),
      required: bool(body.required),
      description: text(body.description),
    };
  }
  const fields = entries.filter((e) => e.in === "formData");
  if (fields.length === 0) return undefined;
  const multipart = fields.some((e) => e.type === "file") || consumes.some((t) => /multipart\/form-data/i.test(t));
  const properties: Doc = {};
  for (const field of fields)
    properties[text(field.name)!] = { type: setText(field.type) ?? "string", description: text(field.description) };
  const required = fields.filter((e) => e.required === true).map((e) => text(e.name)!);
  return {
    contentType: multipart ? "multipart/form-data" : "application/x-www-form-urlencoded",
    schema: { type: "object", properties, ...(required.length > 0 ? { required } : {}) },
    required: required.length > 0,
  };
}

function firstContent(doc: Doc, content: unknown): { key?: string; schema?: unknown } {
  const map = asObject(content);
  const key = Object.keys(map)[0];
  if (key === undefined) return {};
  return { key, schema: deref(doc, asObject(map[key]).schema) };
}

function requestBodyOf(doc: Doc, source: unknown): RequestBody | undefined {
  const body = deref(doc, source);
  if (!isSet(body) || !isObject(body)) return undefined;
  const first = firstContent(doc, body.content);
  return {
    contentType: first.key ?? "application/json",
    schema: first.schema,
    required: bool(body.required),
    description: text(body.description),
  };
}

function responsesOf(doc: Doc, source: unknown): ApiResponse[] {
  return Object.entries(asObject(source)).map(([statusCode, raw]) => {
    const response = asObject(deref(doc, raw));
    const first = firstContent(doc, response.content);
    return { statusCode, contentType: first.key, schema: first.schema, description: text(response.description) };
  });
}

function tagsOf(operation: Doc): string[] {
  if (!isSet(operation.tags)) return ["Default"];
  return asList(operation.tags).flatMap((tag) => {
    const name = text(tag);
    return name === undefined ? [] : [name];
  });
}

interface Reader {
  baseUrl: string;
  /** An operation's own server, where the document gives one. */
  baseUrlOf?: (pathItem: Doc, operation: Doc) => string | undefined;
  schemes: Doc;
  globalAuth?: AuthConfig;
  parameters: (pathItem: Doc, operation: Doc) => ApiParameter[];
  /** Request body and responses, for the readers that write them. */
  extras: (pathItem: Doc, operation: Doc) => Pick<ParsedApi, "requestBody" | "responses">;
}

function readOperations(doc: Doc, reader: Reader): ParsedApi[] {
  const apis: ParsedApi[] = [];
  for (const [path, rawItem] of Object.entries(asObject(doc.paths))) {
    const pathItem = asObject(deref(doc, rawItem));
    for (const method of METHODS) {
      const operation = pathItem[method];
      if (!isSet(operation) || !isObject(operation)) continue;
      const operationId = setText(operation.operationId) ?? `${method}_${path.replaceAll("/", "_")}`;
      const summary = text(operation.summary);
      const hasOwnSecurity = operation.security !== undefined && operation.security !== null;
      apis.push({
        id: generateImportId(),
        operationId,
        name: setText(operation.summary) ?? operationId,
        method: method.toUpperCase(),
        path,
        baseUrl: reader.baseUrlOf?.(pathItem, operation) ?? reader.baseUrl,
        parameters: reader.parameters(pathItem, operation),
        ...reader.extras(pathItem, operation),
        auth: hasOwnSecurity ? authFromSecurity(operation.security, reader.schemes) : reader.globalAuth,
        summary,
        description: text(operation.description),
        deprecated: bool(operation.deprecated),
        tags: tagsOf(operation),
      });
    }
  }
  return apis;
}

function originOf(source: string): string | undefined {
  try {
    const origin = new URL(source).origin;
    // A name such as "c:spec.json" parses with an opaque origin.
    return origin === "null" ? undefined : origin;
  } catch {
    return undefined;
  }
}

/**
 * A server's URL as it can be requested: its `{variables}` replaced by their
 * defaults (else their first listed value), a protocol-relative one given
 * "https:", and a relative URL ("/api/v3")
 * resolved against the address the document was read from. Without such an
 * address a relative URL stays as written; the generated project then asks
 * for its base-URL variable.
 */
export function serverUrl(server: unknown, sourceName: string): string | undefined {
  const entry = asObject(server);
  const raw = text(entry.url);
  if (raw === undefined) return undefined;
  const variables = asObject(entry.variables);
  const filled = raw.replace(/\{([^{}]+)\}/g, (whole, name: string) => {
    const variable = asObject(variables[name]);
    return text(variable.default) ?? text(asList(variable.enum)[0]) ?? whole;
  });
  // A protocol-relative server ("//kubernetes.local") is taken as HTTPS.
  const url = filled.startsWith("//") ? `https:${filled}` : filled;
  return againstSource(url, sourceName);
}

/**
 * A relative base URL resolved against the address the document was read
 * from, its trailing "/" dropped; as written when there is no such address.
 * `scheme` replaces the address's own when the document names one.
 */
function againstSource(url: string, sourceName: string, scheme?: string): string {
  if (absoluteUrl(url)) return url;
  if (originOf(sourceName) === undefined) return url;
  try {
    const resolved = new URL(url, sourceName);
    if (scheme !== undefined) resolved.protocol = scheme;
    return resolved.href.replace(/\/$/, "");
  } catch {
    return url;
  }
}

function absoluteUrl(url: string): boolean {
  try {
    return new URL(url).origin !== "null";
  } catch {
    return false;
  }
}

/** The first server of a `servers` member that has a URL. */
function firstServerUrl(servers: unknown, sourceName: string): string | undefined {
  for (const server of asList(servers)) {
    const url = serverUrl(server, sourceName);
    if (url !== undefined) return url;
  }
  return undefined;
}

export function parseOpenApiSpec(doc: Doc, sourceName: string): ParsedSpec {
  const info = asObject(doc.info);
  const servers = asList(doc.servers).map((server) => serverUrl(server, sourceName));
  const schemes = schemeMap(doc, asObject(doc.components).securitySchemes);
  const firstServer = servers.find((url) => url !== undefined);
  const baseUrl = firstServer ?? originOf(sourceName) ?? PLACEHOLDER_BASE_URL;
  const globalAuth = authFromSecurity(doc.security, schemes);
  const apis = readOperations(doc, {
    baseUrl,
    // Servers may be given per path item and per operation too.
    baseUrlOf: (pathItem, operation) =>
      firstServerUrl(operation.servers, sourceName) ?? firstServerUrl(pathItem.servers, sourceName),
    schemes,
    globalAuth,
    parameters: (pathItem, operation) =>
      parameterEntries(doc, [pathItem.parameters, operation.parameters]).map((entry) => openApiParameter(doc, entry)),
    extras: (_pathItem, operation) => ({
      requestBody: requestBodyOf(doc, operation.requestBody),
      responses: responsesOf(doc, operation.responses),
    }),
  });
  return {
    id: generateImportId(),
    title: setText(info.title) ?? "API",
    version: text(info.version),
    description: text(info.description),
    collections: collectByTag(apis),
    baseUrl,
    servers: servers.filter((url): url is string => url !== undefined),
    globalAuth,
    securitySchemes: schemeRecords(schemes, true),
    source: "openapi",
  };
}

/**
 * Without `host` the API is on the host that served the document, so the
 * base path is a relative server URL like OpenAPI's "/api/v3".
 */
function swaggerBaseUrl(doc: Doc, sourceName: string): string {
  const host = setText(doc.host);
  const basePath = setText(doc.basePath) ?? "/";
  const scheme = isSet(doc.schemes) ? text(asList(doc.schemes)[0]) : undefined;
  if (host !== undefined) return `${scheme ?? "https"}://${host}${basePath}`;
  return againstSource(basePath.startsWith("/") ? basePath : `/${basePath}`, sourceName, scheme);
}

export function parseSwaggerSpec(doc: Doc, sourceName = ""): ParsedSpec {
  const info = asObject(doc.info);
  const baseUrl = swaggerBaseUrl(doc, sourceName);
  const schemes = schemeMap(doc, doc.securityDefinitions);
  const globalAuth = authFromSecurity(doc.security, schemes);
  const apis = readOperations(doc, {
    baseUrl,
    schemes,
    globalAuth,
    parameters: (pathItem, operation) =>
      parameterEntries(doc, [pathItem.parameters, operation.parameters])
        .filter((entry) => entry.in !== "body" && entry.in !== "formData")
        .map(swaggerParameter),
    extras: (pathItem, operation) => ({
      requestBody: swaggerBody(doc, operation, parameterEntries(doc, [pathItem.parameters, operation.parameters])),
    }),
  });
  return {
    id: generateImportId(),
    title: setText(info.title) ?? "API",
    version: text(info.version),
    description: text(info.description),
    collections: collectByTag(apis),
    baseUrl,
    globalAuth,
    securitySchemes: schemeRecords(schemes, false),
    source: "openapi",
  };
}
