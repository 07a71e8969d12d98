// Fetching a document by URL. The page's own fetch is tried first; in the
// desktop program a server that sends no CORS headers (most documentation
// hosts) refuses the page, so the request is made again by the native side.
import { httpProxy, isDesktopApp } from "@/native";
import { errorText } from "@/native/errors";
import { parseFetchedBody } from "./body";
import { parseApiSpec } from "./parse";
import type { ParsedSpec } from "./types";

export { parseBody, parseYamlDocument, readsAsYaml } from "./body";

interface Fetched {
  ok: boolean;
  status: number;
  statusText: string;
  contentType: string;
  body: string;
}

const REASONS: Record<number, string> = {
  400: "Bad Request",
  401: "Unauthorized",
  403: "Forbidden",
  404: "Not Found",
  405: "Method Not Allowed",
  408: "Request Timeout",
  410: "Gone",
  429: "Too Many Requests",
  500: "Internal Server Error",
  502: "Bad Gateway",
  503: "Service Unavailable",
  504: "Gateway Timeout",
};

function headerOf(headers: Record<string, string>, name: string): string {
  for (const [key, value] of Object.entries(headers)) if (key.toLowerCase() === name) return value;
  return "";
}

async function pageFetch(url: string): Promise<Fetched> {
  const response = await fetch(url);
  return {
    ok: response.ok,
    status: response.status,
    statusText: response.statusText,
    contentType: response.headers.get("content-type") ?? "",
    body: response.ok ? await response.text() : "",
  };
}

async function nativeFetch(url: string): Promise<Fetched> {
  let response;
  try {
    response = await httpProxy(url, "GET");
  } catch (error) {
    // Native refusals are plain texts; callers read a message.
    throw error instanceof Error ? error : new Error(errorText(error));
  }
  return {
    ok: response.status >= 200 && response.status <= 299,
    status: response.status,
    // The native answer carries no reason phrase.
    statusText: REASONS[response.status] ?? "",
    contentType: headerOf(response.headers, "content-type"),
    body: response.body,
  };
}

async function fetchDocument(url: string): Promise<Fetched> {
  try {
    return await pageFetch(url);
  } catch (error) {
    if (!isDesktopApp()) throw error;
    return nativeFetch(url);
  }
}

/**
 * Why an address cannot be fetched, or null. A relative one would be fetched
 * against the program's own page.
 */
export function specAddressProblem(url: string): string | null {
  let parsed: URL | null = null;
  try {
    parsed = new URL(url);
  } catch {
    // Not absolute.
  }
  if (parsed && (parsed.protocol === "http:" || parsed.protocol === "https:")) return null;
  return `"${url}" is not an absolute http or https address`;
}

export async function fetchApiSpec(url: string): Promise<ParsedSpec> {
  const problem = specAddressProblem(url);
  if (problem) throw new Error(problem);
  const response = await fetchDocument(url);
  if (!response.ok) throw new Error(`Failed to fetch OpenAPI spec: ${response.status} ${response.statusText}`);
  return parseApiSpec(parseFetchedBody(response.body, response.contentType, url), url);
}
