// Product analytics: the four calls every screen reports through. The client
// library is loaded when analytics starts, and only when a project key is set;
// its build that never fetches further scripts is the one used.
import type { PostHog } from "posthog-js";
import { ANALYTICS_HOST, ANALYTICS_KEY } from "@/config/build-settings";

export type AnalyticsProperties = Record<string, unknown>;

/** Added after the caller's properties of every `trackEvent`, so they win. */
const FIXED_PROPERTIES = { app_version: "1.0.0", platform: "desktop" } as const;

type Client = Pick<PostHog, "capture" | "identify">;

let client: Client | null = null;
let starting: Promise<void> | null = null;

export interface AnalyticsSettings {
  key?: string;
  host?: string;
}

/** Starts the client once per page load; without a key analytics stays off. */
export function initAnalytics(settings: AnalyticsSettings = {}): Promise<void> {
  if (starting) return starting;
  const key = (settings.key ?? ANALYTICS_KEY).trim();
  const host = (settings.host ?? ANALYTICS_HOST).trim();
  starting = (async () => {
    if (key === "") {
      console.warn("[Analytics] PostHog key missing, analytics disabled");
      return;
    }
    try {
      const posthog = (await import("posthog-js/no-external")).default;
      posthog.init(key, {
        ...(host !== "" ? { api_host: host } : {}),
        capture_pageview: false,
        autocapture: false,
        persistence: "localStorage",
        disable_session_recording: true,
        disable_surveys: true,
        disable_external_dependency_loading: true,
      });
      client = posthog;
      console.log("[Analytics] PostHog initialized");
    } catch (error) {
      console.warn("[Analytics] Could not start analytics:", error instanceof Error ? error.message : String(error));
    }
  })();
  return starting;
}

/** Sends one event; never fails towards the caller. */
export function trackEvent(name: string, properties: AnalyticsProperties = {}): void {
  if (!client) return;
  try {
    client.capture(name, { ...properties, ...FIXED_PROPERTIES });
  } catch {
    // delivery is the client's own concern
  }
}

export function identifyUser(userId: string, email: string, properties: AnalyticsProperties = {}): void {
  if (!client) return;
  try {
    client.identify(userId, { email, ...properties });
    console.log("[Analytics] Identified user:", userId, email);
  } catch {
    // as above
  }
}

/** A page view carries its name and the caller's properties only. */
export function trackPageView(pageName: string, properties: AnalyticsProperties = {}): void {
  if (!client) return;
  try {
    client.capture("$pageview", { page_name: pageName, ...properties });
  } catch {
    // as above
  }
}

/** Forgets the started client (tests start it again with other settings). */
export function resetAnalyticsForTests(): void {
  client = null;
  starting = null;
}
