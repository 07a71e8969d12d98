// The Postman collection reader: requests by folder.
import { collectByTag } from "./collections";
import type { ApiParameter, AuthConfig, ParsedApi, ParsedSpec, RequestBody, SecurityScheme } from "./types";
import { asList, asObject, generateImportId, isObject, isSet, PLACEHOLDER_BASE_URL, setText, text, type Doc } from "./values";

const BASE_URL_KEYS = ["baseUrl", "base_url", "host"];
// Credentials travel through the generated project's auth, not as tool fields.
const CREDENTIAL_HEADERS = ["authorization", "api-key", "apikey", "x-api-key", "bearer"];

export function postmanAuthType(type: unknown): string {
  switch ((text(type) ?? "").toLowerCase()) {
    case "apikey":
    case "api-key":
    case "api_key":
      return "api-key";
    case "bearer":
    case "bearerauth":
      return "bearer";
    case "oauth2":
    case "oauth":
      return "oauth2";
    case "basic":
    case "basicauth":
      return "basic";
    default:
      return "none";
  }
}

function firstEntry(list: unknown): Doc | undefined {
  const first = Array.isArray(list) ? list[0] : undefined;
  return isObject(first) ? first : undefined;
}

export function postmanAuthName(auth: Doc): string | undefined {
  return setText(firstEntry(auth.apikey)?.key) ?? setText(firstEntry(auth.bearer)?.key);
}

export function postmanAuthLocation(auth: Doc): string {
  const place = firstEntry(auth.apikey)?.in;
  return place === "header" || place === "query" ? place : "header";
}

function authConfig(auth: Doc): AuthConfig {
  return { type: postmanAuthType(auth.type), name: postmanAuthName(auth), in: postmanAuthLocation(auth) };
}

function absolute(raw: string): URL | undefined {
  try {
    const url = new URL(raw);
    return url.origin === "null" ? undefined : url;
  } catch {
    return undefined;
  }
}

function joined(value: unknown, separator: string): string {
  return Array.isArray(value) ? value.map((part) => text(part) ?? "").join(separator) : (text(value) ?? "");
}

function whereTo(url: unknown, collectionBase: string): { path: string; baseUrl: string; fullUrl: string } {
  const raw = typeof url === "string" ? url : isObject(url) && isSet(url.raw) ? text(url.raw) : undefined;
  if (raw !== undefined) {
    const parsed = absolute(raw);
    return parsed ? { path: parsed.pathname, baseUrl: parsed.origin, fullUrl: raw } : { path: raw, baseUrl: collectionBase, fullUrl: raw };
  }
  if (isObject(url) && isSet(url.host) && isSet(url.path)) {
    const host = joined(url.host, ".");
    const pathText = joined(url.path, "/");
    const baseUrl = host.startsWith("http") ? host : `https://${host}`;
    const path = pathText.startsWith("/") ? pathText : `/${pathText}`;
    return { path, baseUrl, fullUrl: baseUrl + path };
  }
  return { path: "/", baseUrl: collectionBase, fullUrl: "" };
}

function keyedEntries(list: unknown, place: string, required: (entry: Doc) => boolean, skip: (key: string) => boolean = () => false): ApiParameter[] {
  const parameters: ApiParameter[] = [];
  for (const raw of asList(list)) {
    if (!isObject(raw) || !isSet(raw.key)) continue;
    const name = text(raw.key);
    if (name === undefined || skip(name)) continue;
    parameters.push({ name, in: place, required: required(raw), type: "string", description: text(raw.description), default: raw.value });
  }
  return parameters;
}

function parametersOf(request: Doc): ApiParameter[] {
  const url = isObject(request.url) ? request.url : {};
  const enabled = (entry: Doc) => entry.disabled !== true;
  return [
    ...keyedEntries(url.query, "query", enabled),
    ...keyedEntries(url.variable, "path", () => true),
    ...keyedEntries(request.header, "header", enabled, (key) => CREDENTIAL_HEADERS.includes(key.toLowerCase())),
  ];
}

function parsedJson(raw: unknown): unknown {
  if (typeof raw !== "string") return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

function bodyOf(body: unknown): RequestBody | undefined {
  if (!isSet(body)) return undefined;
  const b = asObject(body);
  switch (b.mode) {
    case "raw": {
      const language = asObject(asObject(b.options).raw).language;
      const contentType = language === "xml" ? "application/xml" : language === "text" ? "text/plain" : "application/json";
      return { contentType, schema: parsedJson(b.raw), required: true };
    }
    case "formdata":
      return { contentType: "multipart/form-data", required: true };
    case "urlencoded":
      return { contentType: "application/x-www-form-urlencoded", required: true };
    default:
      return { contentType: "application/json", required: true };
  }
}

function requestRecord(item: Doc, request: Doc, folder: string, collectionBase: string, collectionAuth: unknown): ParsedApi {
  const method = (setText(request.method) ?? "GET").toUpperCase();
  const where = whereTo(request.url, collectionBase);
  const auth = isSet(request.auth) ? request.auth : collectionAuth;
  return {
    id: generateImportId(),
    name: setText(item.name) ?? `${method} ${where.path}`,
    method,
    path: where.path,
    baseUrl: where.baseUrl,
    fullUrl: where.fullUrl,
    parameters: parametersOf(request),
    requestBody: bodyOf(request.body),
    auth: isSet(auth) ? authConfig(asObject(auth)) : undefined,
    description: text(request.description) ?? "",
    tags: [folder],
  };
}

function childItems(item: Doc): unknown {
  return item.item ?? item.items;
}

export function parsePostmanCollection(doc: Doc): ParsedSpec {
  const info = asObject(doc.info);
  const variables = asList(doc.variable);
  const auth = isSet(doc.auth) ? asObject(doc.auth) : undefined;
  const base = variables.find((v): v is Doc => isObject(v) && BASE_URL_KEYS.includes(text(v.key) ?? ""));
  const collectionBase: string = (base ? text(base.value) : undefined) ?? PLACEHOLDER_BASE_URL;

  const requests: ParsedApi[] = [];
  const walk = (items: unknown, folder: string) => {
    for (const raw of asList(items)) {
      if (!isObject(raw)) continue;
      const children = childItems(raw);
      if (Array.isArray(children)) walk(children, setText(raw.name) ?? folder);
      else if (isSet(raw.request)) {
        // A request may be given as its URL alone.
        const request = typeof raw.request === "string" ? { url: raw.request } : asObject(raw.request);
        requests.push(requestRecord(raw, request, folder, collectionBase, auth));
      }
    }
  };
  walk(doc.item ?? doc.items ?? [], "Default");

  // Each request has its folder as its one tag; with none there is one empty "Default".
  const collections = collectByTag(requests);

  const securitySchemes: Record<string, SecurityScheme> = {};
  if (auth) securitySchemes.default = { ...authConfig(auth), description: "Collection-level authentication" };
  const version = isSet(info.version) ? setText(asObject(info.version).string) ?? text(info.version) : undefined;
  return {
    id: generateImportId(),
    title: setText(info.name) ?? "Postman Collection",
    version: version ?? text(info.schema),
    collections,
    baseUrl: collectionBase,
    globalAuth: auth ? { type: postmanAuthType(auth.type) } : undefined,
    securitySchemes,
    source: "postman",
  };
}
