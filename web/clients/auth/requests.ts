// The OAuth requests of the page: straight from the page first, through the
// desktop's HTTP pass-through when the server sends no CORS headers.
import { httpProxy, isDesktopApp } from "@/native";
import { loggableUrl } from "@/clients/mcp-transport/credentials";
import { errorMessage } from "./flow";

export type DocumentKind = "resource" | "auth-server";

const JSON_HEADERS = { "Content-Type": "application/json" };

function parseJson(body: string): unknown {
  return JSON.parse(body);
}

export async function discoverAuth(url: string, kind: DocumentKind): Promise<unknown> {
  let direct: unknown;
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}: ${response.statusText}`);
    return await response.json();
  } catch (error) {
    direct = error;
  }
  if (!isDesktopApp()) {
    throw new Error(`CORS error - OAuth discovery requires the desktop app. Error: ${errorMessage(direct, "")}`);
  }
  console.log(`[OAuthDiscovery] Fetching the ${kind} document through the desktop: ${loggableUrl(url)}`);
  try {
    const response = await httpProxy(url, "GET", {}, null);
    if (response.status >= 400) throw new Error(`HTTP ${response.status}`);
    return parseJson(response.body);
  } catch (error) {
    throw new Error(`Discovery failed: ${errorMessage(error, "")}`);
  }
}

export async function registerClient(url: string, metadata: Record<string, unknown>): Promise<unknown> {
  const body = JSON.stringify(metadata);
  try {
    const response = await fetch(url, { method: "POST", headers: JSON_HEADERS, body });
    return await response.json();
  } catch {
    if (!isDesktopApp()) throw new Error("CORS error - client registration requires the desktop app");
  }
  const response = await httpProxy(url, "POST", JSON_HEADERS, body);
  return parseJson(response.body);
}
