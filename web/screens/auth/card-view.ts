// What a project's auth card shows, from the tab's auth record.
import type { TabAuth } from "@/project-records/types";
import { oauthRecordOf } from "@/clients/auth/flow";

export type CardStage = "discover" | "client" | "ready";

export interface CardView {
  badges: string[];
  actionRequired: boolean;
  signedIn: boolean;
  stage: CardStage;
  hasRegistrationEndpoint: boolean;
}

export function cardView(auth: TabAuth): CardView {
  const record = oauthRecordOf(auth.oauthState);
  const accessToken = record?.currentToken?.access_token;
  const signedIn = typeof accessToken === "string" && accessToken !== "";
  const badges: string[] = [];
  if (auth.jwtToken || signedIn) badges.push("JWT");
  if (auth.apiKey) badges.push("API KEY");
  if (signedIn) badges.push("OAUTH");
  const stage: CardStage = record?.clientRegistration ? "ready" : record?.authServerMetadata ? "client" : "discover";
  return {
    badges,
    actionRequired: Boolean(auth.oauthDiscovery) && !signedIn,
    signedIn,
    stage,
    hasRegistrationEndpoint: Boolean(record?.authServerMetadata?.registration_endpoint),
  };
}

/** The port the page is served on, 3000 when its address names none. */
export function pagePort(location: Pick<Location, "port">): string {
  return location.port || "3000";
}

export const statusIsSuccess = (status: string) => status.startsWith("✓");
