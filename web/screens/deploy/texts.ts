// What the deployment dialog says in each phase, and the texts of a failure.
import { cloudWebBase } from "@/clients/cloud/auth-client";

export type DeploymentPhase = "preparing" | "uploading" | "confirming" | "deploying" | "completed" | "failed";

export const UNEXPECTED_ERROR = "An unexpected error occurred";
export const UNRECOVERABLE = "Process encountered an unrecoverable error.";

export const PHASE_TEXTS: Record<DeploymentPhase, { heading: string; line: string }> = {
  preparing: { heading: "Preparing Bundle", line: "Drafting project files and environment..." },
  uploading: { heading: "Uploading Project", line: "Securing and pushing assets to cloud..." },
  confirming: { heading: "Waiting for Confirmation", line: "Confirm the deployment in your browser." },
  deploying: { heading: "Building & Deploying", line: "Infrastructure provisioning in progress..." },
  completed: { heading: "Deployment Live", line: "Your MCP server is active and reachable." },
  failed: { heading: "Deployment Failed", line: UNRECOVERABLE },
};

/** The text of a failure: native rejections are plain strings, others carry a message. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error !== "" ? error : UNEXPECTED_ERROR;
  if (error instanceof Error) return error.message !== "" ? error.message : UNEXPECTED_ERROR;
  if (error !== null && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (message !== undefined && message !== null && String(message) !== "") return String(message);
  }
  return UNEXPECTED_ERROR;
}

/** Why a tab's path cannot be packed: it names no folder, as a command or address server's does not. */
export function notAProjectFolder(path: string): string {
  return `Project path does not exist: ${path}. Only project folders can be deployed.`;
}

/** The cloud console's page for one deployment, from the console's sign-in page address. */
export function confirmationUrl(authUrl: string, deploymentId: string): string {
  return `${cloudWebBase(authUrl)}/deployments/${encodeURIComponent(deploymentId)}`;
}

/** A live server's address as the dialog shows it. */
export function shownServiceUrl(url: string): string {
  return url.startsWith("https://") ? url.slice("https://".length) : url;
}
