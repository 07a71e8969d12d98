// The settings screen's rules, apart from the screen.
import type { ModelInfo } from "@/clients/gateway/types";

/** The address that reloads `pathname` with csp=strict set, or with csp removed; other parameters kept. */
export function cspReloadUrl(pathname: string, search: string, strict: boolean): string {
  const params = new URLSearchParams(search);
  if (strict) params.set("csp", "strict");
  else params.delete("csp");
  const query = params.toString();
  return query ? `${pathname}?${query}` : pathname;
}

/** Models whose name, provider, description or id holds the text, ignoring case. */
export function searchModels(models: readonly ModelInfo[], text: string): ModelInfo[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [...models];
  return models.filter((m) =>
    [m.name, m.provider, m.description, m.id].some((field) => (field ?? "").toLowerCase().includes(needle)),
  );
}

/** Groups by provider, providers in order of first appearance. */
export function groupByProvider(models: readonly ModelInfo[]): Array<[string, ModelInfo[]]> {
  const groups = new Map<string, ModelInfo[]>();
  for (const m of models) {
    const list = groups.get(m.provider) ?? [];
    list.push(m);
    groups.set(m.provider, list);
  }
  return [...groups.entries()];
}

export type PingColour = "green" | "yellow" | "red";

export function pingColour(latencyMs: number): PingColour {
  if (latencyMs < 100) return "green";
  if (latencyMs < 500) return "yellow";
  return "red";
}

export function platformName(platform: string): string {
  if (platform.includes("Mac")) return "macOS";
  if (platform.includes("Win")) return "Windows";
  return "Linux";
}

/** The page's own port, or 3000 when its address has none. */
export function pagePort(port: string): number {
  const n = Number.parseInt(port, 10);
  return Number.isFinite(n) && n > 0 ? n : 3000;
}

export const VOICE_MODELS = [
  { id: "eleven_multilingual_v2", label: "Multilingual v2 (Best)" },
  { id: "eleven_flash_v2_5", label: "Flash v2.5" },
  { id: "eleven_turbo_v2_5", label: "Turbo v2.5 (Fastest)" },
] as const;

export const DEFAULT_VOICES = [
  { id: "21m00Tcm4TlvDq8ikWAM", label: "Rachel (English)" },
  { id: "EXAVITQu4vr4xnSDxMaL", label: "Bella (English)" },
] as const;

/** A fetched voice as an option: its name, then its accent in parentheses when it has one. */
export function voiceLabel(voice: { name: string; labels?: Record<string, string> }): string {
  const accent = voice.labels?.accent;
  return accent ? `${voice.name} (${accent})` : voice.name;
}
