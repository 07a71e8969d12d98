"use client";

// The deployment dialog the canvas's "Deploy" button opens.
import type { ReactNode } from "react";
import { DeploymentManager } from "@/deploy/DeploymentManager";

export interface DeploymentRequest {
  /** The chosen cloud project. */
  projectId: string;
  /** The selected cloud organisation, if any. */
  organizationId: string | null;
  /** The active tab's project folder. */
  localProjectPath: string;
  onClose: () => void;
}

export type DeploymentDialog = (request: DeploymentRequest) => ReactNode;

export const deploymentDialog: DeploymentDialog = (request) => <DeploymentManager {...request} />;
