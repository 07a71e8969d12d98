"use client";

// The deployment dialog the canvas's "Deploy" button opens.
import dynamic from "next/dynamic";
import type { ReactNode } from "react";

// The deployment manager loads when the dialog first opens, not with the canvas.
const DeploymentManager = dynamic(() => import("@/screens/deploy/DeploymentManager").then((m) => m.DeploymentManager), { ssr: false });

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
