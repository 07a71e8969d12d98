// The Postman collection reader: requests by folder.
import { collectByTag } from "./collections";
import type { ApiParameter, AuthConfig, ParsedApi, ParsedSpec, RequestBody, SecurityScheme } from "./types";
import { asList, asObject, generateImportId, isObject, isSet, PLACEHOLDER_BASE_URL, setText, text, type Doc } from "./values";

const BASE_URL_KEYS = ["baseUrl", "base_url", "host"];
// Credentials travel through the generated project's auth, not as tool
// fields; a Content-Type header is the body's type (below), not a field.
const CREDENTIAL_HEADERS = ["authorization", "api-key", "apikey", "x-api-key", "bearer"];
const NOT_FIELDS = [...CREDENTIAL_HEADERS, "content-type"];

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

type Variables = Map<string, string>;

/** Collection variables by key; `{{key}}` in a URL stands for the value. */
function variablesOf(list: unknown[]): Variables {
  const map: Variables = new Map();
  for (const entry of list) {
    if (!isObject(entry)) continue;
    const key = text(entry.key);
    const value = text(entry.value);
    if (key !== undefined && value !== undefined && !map.has(key)) map.set(key, value);
  }
  return map;
}

/** `{{key}}` replaced by the variable's value where the collection has one (values may name others). */
function substituted(raw: string, variables: Variables): string {
  let out = raw;
  for (let round = 0; round < 5; round++) {
    const next = out.replace(/\{\{([^{}]+)\}\}/g, (whole, key: string) => variables.get(key.trim()) ?? whole);
    if (next === out) break;
    out = next;
  }
  return out;
}

/**
 * A request path as a template of the generated tool: ":name" segments and
 * the `{{key}}` variables left in it become "{name}" placeholders, filled from
 * the tool's arguments (a collection variable's value is the default).
 */
function pathTemplate(path: string): { path: string; names: string[] } {
  const names: string[] = [];
  const note = (name: string) => {
    if (!names.includes(name)) names.push(name);
    return `{${name}}`;
  };
  const template = path
    .replace(/\{\{([^{}]+)\}\}/g, (_whole, key: string) => note(key.trim()))
    .split("/")
    .map((segment) => (/^:[A-Za-z0-9_.-]+$/.test(segment) ? note(segment.slice(1)) : segment))
    .join("/");
  return { path: template, names };
}

function decodedPath(pathname: string): string {
  try {
    return decodeURI(pathname);
  } catch {
    return pathname;
  }
}

interface Where {
  path: string;
  baseUrl: string;
  fullUrl: string;
  /** Names of the path's placeholders, in order. */
  placeholders: string[];
}

/**
 * The path of an absolute address below a base URL ("/users/:id" of
 * "https://api.test/v1/users/:id" below "https://api.test/v1"), or none when
 * it is elsewhere. The text is compared as written first, so `:name` and
 * `{{key}}` segments stay as they are.
 */
function belowBase(address: string, base: string): string | undefined {
  const root = base.replace(/\/+$/, "");
  const rootUrl = absolute(root);
  if (!rootUrl) return undefined;
  if (address === root || address.startsWith(`${root}/`)) return address.slice(root.length) || "/";
  const url = absolute(address);
  if (!url || url.origin !== rootUrl.origin) return undefined;
  const rootPath = decodedPath(rootUrl.pathname).replace(/\/+$/, "");
  const path = decodedPath(url.pathname);
  if (path === rootPath || path.startsWith(`${rootPath}/`)) return path.slice(rootPath.length) || "/";
  return undefined;
}

function whereTo(url: unknown, collectionBase: string, variables: Variables): Where {
  const raw = typeof url === "string" ? url : isObject(url) && isSet(url.raw) ? text(url.raw) : undefined;
  if (raw !== undefined) {
    // The query travels as parameters; the fragment never leaves the client.
    const bare = raw.split("#")[0].split("?")[0];
    // Variables of the address part are filled in here; those of the path
    // stay placeholders, so the tool can be pointed elsewhere.
    const lead = /^(\{\{[^{}]+\}\}|[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/]*)(.*)$/.exec(bare);
    const resolved = lead ? substituted(lead[1], variables) + lead[2] : bare;
    // Below the collection's base ("{{baseUrl}}/users"): the base stays the
    // module's, so its variable still moves every request.
    const below = belowBase(resolved, collectionBase);
    if (below !== undefined) {
      const template = pathTemplate(below);
      return { path: template.path, baseUrl: collectionBase, fullUrl: raw, placeholders: template.names };
    }
    const parsed = absolute(resolved);
    if (parsed) {
      // A request with its own absolute address elsewhere keeps it.
      const template = pathTemplate(decodedPath(parsed.pathname));
      return { path: template.path, baseUrl: parsed.origin, fullUrl: raw, placeholders: template.names };
    }
    // Relative to the collection's base: "{{baseUrl}}/users/:id" with no such variable.
    const rest = resolved.replace(/^\{\{[^{}]+\}\}/, "");
    const template = pathTemplate(rest.startsWith("/") ? rest : `/${rest}`);
    return { path: template.path, baseUrl: collectionBase, fullUrl: raw, placeholders: template.names };
  }
  if (isObject(url) && isSet(url.host) && isSet(url.path)) {
    const host = joined(url.host, ".");
    const pathText = joined(url.path, "/");
    const hostText = substituted(host, variables);
    const ownBase = hostText.startsWith("http") ? hostText : `https://${hostText}`;
    const ownPath = pathText.startsWith("/") ? pathText : `/${pathText}`;
    const below = belowBase(ownBase + ownPath, collectionBase);
    const baseUrl = below !== undefined ? collectionBase : ownBase;
    const template = pathTemplate(below ?? ownPath);
    return { path: template.path, baseUrl, fullUrl: ownBase + pathTemplate(ownPath).path, placeholders: template.names };
  }
  return { path: "/", baseUrl: collectionBase, fullUrl: "", placeholders: [] };
}

/**
 * For a collection that names no base URL: the origin most of its requests
 * go to (the first met on a tie), with the leading path segments they all
 * share below it ("https://api.test/v1"). Segments with placeholders, and
 * each request's last segment, are never part of it. None when no request
 * has an absolute address.
 */
function sharedBase(urls: unknown[], variables: Variables): string | undefined {
  const byOrigin = new Map<string, string[][]>();
  for (const url of urls) {
    const where = whereTo(url, "", variables);
    const own = absolute(where.baseUrl);
    if (!own) continue;
    const segments = where.path.split("/").filter((segment) => segment !== "");
    const parents = segments.slice(0, -1);
    const plain = parents.findIndex((segment) => !/^[A-Za-z0-9._~-]+$/.test(segment));
    const list = byOrigin.get(own.origin) ?? [];
    list.push(plain < 0 ? parents : parents.slice(0, plain));
    byOrigin.set(own.origin, list);
  }
  let best: [string, string[][]] | undefined;
  for (const entry of byOrigin) if (!best || entry[1].length > best[1].length) best = entry;
  if (!best) return undefined;
  const [origin, paths] = best;
  const prefix: string[] = [];
  for (let i = 0; paths.every((path) => i < path.length && path[i] === paths[0][i]); i++) prefix.push(paths[0][i]);
  return prefix.length > 0 ? `${origin}/${prefix.join("/")}` : origin;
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

/** Query entries of a raw URL text, for requests given without a query list. */
function rawQuery(raw: string): Doc[] {
  const at = raw.split("#")[0].indexOf("?");
  if (at < 0) return [];
  return raw
    .split("#")[0]
    .slice(at + 1)
    .split("&")
    .filter((pair) => pair !== "")
    .map((pair) => {
      const [key, ...value] = pair.split("=");
      return { key, value: value.join("=") };
    });
}

function parametersOf(request: Doc, where: Where, variables: Variables): ApiParameter[] {
  const url = isObject(request.url) ? request.url : {};
  const enabled = (entry: Doc) => entry.disabled !== true;
  const raw = typeof request.url === "string" ? request.url : text(url.raw);
  const query = isSet(url.query) ? url.query : raw !== undefined ? rawQuery(raw) : [];
  const parameters = [
    ...keyedEntries(query, "query", enabled),
    ...keyedEntries(url.variable, "path", () => true),
    ...keyedEntries(request.header, "header", enabled, (key) => NOT_FIELDS.includes(key.toLowerCase())),
  ];
  // Every placeholder of the path is a path parameter; one that stands for a
  // collection variable takes its value unless the caller gives another.
  for (const name of where.placeholders) {
    if (parameters.some((p) => p.in === "path" && p.name === name)) continue;
    const value = variables.get(name);
    parameters.push({ name, in: "path", required: value === undefined, type: "string", default: value });
  }
  // A `{{key}}` default is the collection variable's value.
  for (const p of parameters)
    if (typeof p.default === "string" && /\{\{[^{}]+\}\}/.test(p.default)) {
      const value = substituted(p.default, variables);
      p.default = /\{\{[^{}]+\}\}/.test(value) ? undefined : value;
    }
  return parameters;
}

function parsedJson(raw: unknown): unknown {
  if (typeof raw !== "string") return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

/** The example fields of a form body, as the body's example. */
function formFields(list: unknown): Doc | undefined {
  const fields: Doc = {};
  for (const entry of asList(list))
    if (isObject(entry) && entry.disabled !== true && isSet(entry.key)) fields[text(entry.key)!] = text(entry.value) ?? "";
  return Object.keys(fields).length > 0 ? fields : undefined;
}

/** The value of the request's enabled Content-Type header, its variables filled in. */
function declaredContentType(headers: unknown, variables: Variables): string | undefined {
  for (const entry of asList(headers)) {
    if (!isObject(entry) || entry.disabled === true || text(entry.key)?.toLowerCase() !== "content-type") continue;
    const value = substituted(text(entry.value)?.trim() ?? "", variables);
    if (value !== "" && !/\{\{[^{}]+\}\}/.test(value)) return value;
  }
  return undefined;
}

/**
 * The request's body; an empty one (`{}`, a blank raw text, a form without
 * fields) is no body. A raw or file body goes out as the request's own
 * Content-Type header says; form bodies keep the type of their encoding.
 */
function bodyOf(body: unknown, declared: string | undefined): RequestBody | undefined {
  if (!isSet(body)) return undefined;
  const b = asObject(body);
  switch (b.mode) {
    case "raw": {
      if (typeof b.raw !== "string" || b.raw.trim() === "") return undefined;
      const language = asObject(asObject(b.options).raw).language;
      const byLanguage = language === "xml" ? "application/xml" : language === "text" ? "text/plain" : "application/json";
      return { contentType: declared ?? byLanguage, schema: parsedJson(b.raw), required: true };
    }
    case "formdata": {
      const fields = formFields(b.formdata);
      return fields ? { contentType: "multipart/form-data", schema: fields, required: true } : undefined;
    }
    case "urlencoded": {
      const fields = formFields(b.urlencoded);
      return fields ? { contentType: "application/x-www-form-urlencoded", schema: fields, required: true } : undefined;
    }
    case "file":
      return { contentType: declared ?? "application/json", required: true };
    case "graphql":
      return { contentType: "application/json", required: true };
    default:
      return undefined;
  }
}

function requestRecord(
  item: Doc,
  request: Doc,
  folder: string,
  collectionBase: string,
  collectionAuth: unknown,
  variables: Variables,
): ParsedApi {
  const method = (setText(request.method) ?? "GET").toUpperCase();
  const where = whereTo(request.url, collectionBase, variables);
  const auth = isSet(request.auth) ? request.auth : collectionAuth;
  return {
    id: generateImportId(),
    name: setText(item.name) ?? `${method} ${where.path}`,
    method,
    path: where.path,
    baseUrl: where.baseUrl,
    fullUrl: where.fullUrl,
    parameters: parametersOf(request, where, variables),
    requestBody: bodyOf(request.body, declaredContentType(request.header, variables)),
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
  const values = variablesOf(variables);
  const base = variables.find((v): v is Doc => isObject(v) && BASE_URL_KEYS.includes(text(v.key) ?? ""));
  const baseValue = base ? text(base.value) : undefined;

  const found: { item: Doc; request: Doc; folder: string }[] = [];
  const walk = (items: unknown, folder: string) => {
    for (const raw of asList(items)) {
      if (!isObject(raw)) continue;
      const children = childItems(raw);
      if (Array.isArray(children)) walk(children, setText(raw.name) ?? folder);
      else if (isSet(raw.request)) {
        // A request may be given as its URL alone.
        const request = typeof raw.request === "string" ? { url: raw.request } : asObject(raw.request);
        found.push({ item: raw, request, folder });
      }
    }
  };
  walk(doc.item ?? doc.items ?? [], "Default");
  // Without a base variable the requests' own common address is the base,
  // so the generated module's base-URL setting moves them all.
  const collectionBase: string =
    baseValue !== undefined
      ? substituted(baseValue, values)
      : (sharedBase(found.map((f) => f.request.url), values) ?? PLACEHOLDER_BASE_URL);
  const requests = found.map(({ item, request, folder }) => requestRecord(item, request, folder, collectionBase, auth, values));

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
