"use client";

// The deployment dialog the canvas's "Deploy" button opens. The dialog comes
// with the deployment feature, which replaces the body of `deploymentDialog`;
// until then the button opens a notice that says so, so a click is never lost.
import type { ReactNode } from "react";

export interface DeploymentRequest {
  /** The chosen cloud project. */
  projectId: string;
  /** The selected cloud organisation. */
  organizationId: string;
  /** The active tab's project folder. */
  localProjectPath: string;
  onClose: () => void;
}

export type DeploymentDialog = (request: DeploymentRequest) => ReactNode;

export const deploymentDialog: DeploymentDialog = ({ onClose }) => (
  <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" data-testid="deployment-stand-in">
    <div className="card w-full max-w-sm p-6 text-center" role="dialog" aria-label="Deploy">
      <h4 className="mb-2 font-semibold">Deploy</h4>
      <p className="text-sm text-muted-foreground">Deployment is not available in this build yet.</p>
      <button type="button" className="btn btn-ghost mt-4" onClick={onClose}>
        Close
      </button>
    </div>
  </div>
);
