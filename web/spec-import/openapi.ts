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
  const entries: Doc[] = [];
  for (const list of lists)
    for (const raw of asList(list)) {
      const entry = deref(doc, raw);
      if (isObject(entry) && text(entry.name) !== undefined && text(entry.in) !== undefined) entries.push(entry);
    }
  return entries;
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
  schemes: Doc;
  globalAuth?: AuthConfig;
  parameters: (pathItem: Doc, operation: Doc) => ApiParameter[];
  /** Request body and responses, for the readers that write them. */
  extras: (operation: Doc) => Pick<ParsedApi, "requestBody" | "responses">;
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
        baseUrl: reader.baseUrl,
        parameters: reader.parameters(pathItem, operation),
        ...reader.extras(operation),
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

export function parseOpenApiSpec(doc: Doc, sourceName: string): ParsedSpec {
  const info = asObject(doc.info);
  const servers = asList(doc.servers).map((server) => text(asObject(server).url));
  const schemes = schemeMap(doc, asObject(doc.components).securitySchemes);
  const firstServer = servers[0];
  const baseUrl = firstServer ?? originOf(sourceName) ?? PLACEHOLDER_BASE_URL;
  const globalAuth = authFromSecurity(doc.security, schemes);
  const apis = readOperations(doc, {
    baseUrl,
    schemes,
    globalAuth,
    parameters: (pathItem, operation) =>
      parameterEntries(doc, [pathItem.parameters, operation.parameters]).map((entry) => openApiParameter(doc, entry)),
    extras: (operation) => ({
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

export function parseSwaggerSpec(doc: Doc): ParsedSpec {
  const info = asObject(doc.info);
  const host = setText(doc.host) ?? "localhost";
  const basePath = setText(doc.basePath) ?? "/";
  const scheme = isSet(doc.schemes) ? (text(asList(doc.schemes)[0]) ?? "https") : "https";
  const baseUrl = `${scheme}://${host}${basePath}`;
  const schemes = schemeMap(doc, doc.securityDefinitions);
  const globalAuth = authFromSecurity(doc.security, schemes);
  const apis = readOperations(doc, {
    baseUrl,
    schemes,
    globalAuth,
    // Path-item parameters are not read for Swagger documents.
    parameters: (_pathItem, operation) => parameterEntries(doc, [operation.parameters]).map(swaggerParameter),
    extras: () => ({}),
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
