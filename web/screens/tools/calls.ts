// The rules of a tool run on the tools screen: whose credentials, what token a
// result hands back, and what the widget preview shows.
import type { TabAuth } from "@/stores/projects";

type Item = Record<string, unknown>;

const isObject = (value: unknown): value is Item => typeof value === "object" && value !== null && !Array.isArray(value);

/** A tool from the all-projects list: it names the project it came from. */
export function isAggregated(tool: Item | null | undefined): tool is Item & { projectId: string; projectName: string } {
  return isObject(tool) && typeof tool.projectId === "string" && tool.projectId !== "";
}

export interface CredentialSources {
  isAllMode: boolean;
  tool: Item | null | undefined;
  activeAuth?: TabAuth;
  authForProject: (path: string) => TabAuth | undefined;
  globalJwt?: string | null;
  globalApiKey?: string | null;
}

export interface Credentials {
  token?: string;
  apiKey?: string;
}

const tokenOf = (auth?: TabAuth) => auth?.jwtToken || auth?.oauthState?.currentToken?.access_token || undefined;

export function chooseCredentials(s: CredentialSources): Credentials {
  if (s.isAllMode && isAggregated(s.tool)) {
    const auth = s.authForProject(s.tool.projectId);
    return { token: tokenOf(auth), apiKey: auth?.apiKey || undefined };
  }
  return {
    token: tokenOf(s.activeAuth) || s.globalJwt || undefined,
    apiKey: s.activeAuth?.apiKey || s.globalApiKey || undefined,
  };
}

/** A token a tool's result carries in its first text: token, access_token, jwt or data.token. */
export function capturedToken(result: unknown): string | null {
  const content = isObject(result) && Array.isArray(result.content) ? result.content : null;
  if (!content) return null;
  const text = isObject(content[0]) ? content[0].text : undefined;
  if (typeof text !== "string") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(parsed)) return null;
  const data = isObject(parsed.data) ? parsed.data : {};
  for (const candidate of [parsed.token, parsed.access_token, parsed.jwt, data.token]) {
    if (typeof candidate === "string" && candidate !== "") return candidate;
  }
  return null;
}

/** The widget data: the tool's example response before a run, the result's structured or text content after. */
export function previewData(tool: Item | null | undefined, result: unknown): unknown {
  if (result === null || result === undefined) {
    const examples = isObject(tool?.examples) ? tool.examples : undefined;
    if (examples && examples.response !== undefined) return examples.response;
    const meta = isObject(tool?._meta) ? tool._meta : {};
    const metaExamples = isObject(meta["tool/examples"]) ? meta["tool/examples"] : undefined;
    return metaExamples?.response;
  }
  if (!isObject(result)) return result;
  if (result.structuredContent !== undefined) return result.structuredContent;
  const content = Array.isArray(result.content) ? result.content.filter(isObject) : [];
  const firstText = content.find((item) => item.type === "text" && typeof item.text === "string" && item.text !== "");
  const text = firstText?.text ?? content[0]?.text;
  if (typeof text !== "string") return result;
  return widgetDataOfText(text);
}

/** A result text as widget data: its JSON (the `data` of a {success, data} envelope), else {message}. */
export function widgetDataOfText(text: string): unknown {
  try {
    const parsed: unknown = JSON.parse(text);
    return isObject(parsed) && "success" in parsed && "data" in parsed ? parsed.data : parsed;
  } catch {
    return { message: text };
  }
}

/** A divider position is taken only between 5 % and 90 %. */
export function dividerWidth(percent: number, current: number): number {
  return Number.isFinite(percent) && percent >= 5 && percent <= 90 ? percent : current;
}

export function clampCustomWidth(value: number): number {
  if (!Number.isFinite(value)) return 1024;
  return Math.min(4096, Math.max(100, Math.round(value)));
}
