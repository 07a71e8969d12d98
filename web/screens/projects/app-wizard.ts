// The app wizard's view model: its tabs, the feature cards, the integrations
// catalogue, what the "API to MCP" tab shows for what was typed or chosen,
// and the two imports with their error texts.
import type { ParsedSpec } from "@/clients/spec-import/types";

export const APP_WIZARD_TABS = [
  { id: "create_app", label: "Create App" },
  { id: "custom", label: "API to MCP" },
  { id: "marketplace", label: "Marketplace" },
] as const;

export type AppWizardTab = (typeof APP_WIZARD_TABS)[number]["id"];

export const SDK_FEATURES = [
  { title: "Decorators", description: "@Tool, @Resource, @Module decorators for declarative syntax", colors: "bg-blue-500/10 text-blue-400" },
  { title: "Type-Safe", description: "Full TypeScript support with Zod schema validation", colors: "bg-emerald-500/10 text-emerald-400" },
  { title: "Authentication", description: "Built-in OAuth 2.1 and API Key authentication", colors: "bg-amber-500/10 text-amber-400" },
  { title: "UI Widgets", description: "Custom UI components for rich tool responses", colors: "bg-purple-500/10 text-purple-400" },
  { title: "Architecture", description: "Guards, Middleware, Interceptors, DI pattern", colors: "bg-rose-500/10 text-rose-400" },
  { title: "Performance", description: "Caching, rate limiting, and health checks", colors: "bg-cyan-500/10 text-cyan-400" },
] as const;

export const MARKETPLACE_INTEGRATIONS = [
  { name: "GitHub", description: "Connect repositories and issues", color: "bg-gray-700" },
  { name: "Stripe", description: "Manage payments and subscriptions", color: "bg-indigo-600" },
  { name: "Slack", description: "Send notifications and manage channels", color: "bg-orange-500" },
  { name: "Postman", description: "Test and document APIs", color: "bg-orange-600" },
  { name: "Vercel", description: "Deploy and manage projects", color: "bg-gray-800" },
  { name: "Figma", description: "Access design files and comments", color: "bg-rose-600" },
] as const;

export const SDK_DOCS_URL = "https://docs.ferrowyn.dev/ai-agents/sdk-reference";
export const SPEC_URL_PLACEHOLDER = "https://api.example.com/swagger.json";

export const INVALID_JSON_FILE = "Invalid JSON file. Please upload a valid Postman Collection v2.1 JSON.";
export const POSTMAN_PARSE_FAILED = "Failed to parse Postman collection";
export const OPENAPI_PARSE_FAILED = "Failed to parse OpenAPI spec";

export type SpecFooter = "postman" | "swagger" | "hint";

export interface SpecSourceView {
  urlShown: boolean;
  urlDisabled: boolean;
  dividerShown: boolean;
  postmanShown: boolean;
  pickerDisabled: boolean;
  footer: SpecFooter;
}

/** What the "API to MCP" tab shows for the URL box's text and the chosen file. */
export function specSourceView(url: string, hasFile: boolean): SpecSourceView {
  const blank = url.trim() === "";
  return {
    urlShown: !hasFile,
    urlDisabled: hasFile,
    dividerShown: !hasFile && url === "",
    postmanShown: url === "",
    pickerDisabled: !blank,
    footer: hasFile ? "postman" : !blank ? "swagger" : "hint",
  };
}

/** A dropped file is taken only when its name ends in ".json" exactly. */
export const acceptsDroppedFile = (name: string) => name.endsWith(".json");

export type ImportOutcome = { ok: true; spec: ParsedSpec } | { ok: false; error: string };

export async function importFromUrl(url: string, fetchSpec: (url: string) => Promise<ParsedSpec>): Promise<ImportOutcome> {
  try {
    return { ok: true, spec: await fetchSpec(url.trim()) };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : OPENAPI_PARSE_FAILED };
  }
}

export async function importFromFile(
  file: Pick<File, "name" | "text">,
  parseSpec: (document: unknown, sourceName: string) => ParsedSpec,
): Promise<ImportOutcome> {
  try {
    const text = await file.text();
    let document: unknown;
    try {
      document = JSON.parse(text);
    } catch {
      return { ok: false, error: INVALID_JSON_FILE };
    }
    return { ok: true, spec: parseSpec(document, file.name) };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : POSTMAN_PARSE_FAILED };
  }
}
