"use client";

// The deployment dialog: one run starts when it is shown and again on
// "Retry"; closing it ends the display and the status follow-up.
import { useEffect, useId, useRef, useState } from "react";
import { X } from "lucide-react";
import { trackEvent } from "@/clients/analytics";
import { api } from "@/clients/mcp";
import { invoke, openInBrowser, readFileBytes } from "@/native";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { DeploymentRun, INITIAL_VIEW, type DeploymentDeps, type DeploymentTarget, type DeploymentView } from "./run";
import { PHASE_TEXTS, shownServiceUrl } from "./texts";

export interface DeploymentManagerProps extends DeploymentTarget {
  onClose: () => void;
  /** Stand-ins for the page's services, for tests. */
  deps?: DeploymentDeps;
}

export function pageDeploymentDeps(): DeploymentDeps {
  return {
    invoke: (command, args) => invoke(command, args),
    readFile: readFileBytes,
    fetch: (input, init) => fetch(input, init),
    cloud: api,
    openUrl: openInBrowser,
    trackEvent,
    authUrl: () => useLumbraStore.getState().vantrelAuthUrl,
  };
}

const SHOWS_PROGRESS = new Set(["preparing", "uploading", "confirming", "deploying"]);

export function DeploymentManager({ projectId, organizationId, localProjectPath, onClose, deps }: DeploymentManagerProps) {
  const [view, setView] = useState<DeploymentView>(INITIAL_VIEW);
  const runRef = useRef<DeploymentRun | null>(null);
  // As the close button: a run in progress goes on without display.
  const panel = useModal<HTMLDivElement>(onClose);
  const headingId = useId();

  useEffect(() => {
    const run = new DeploymentRun({ projectId, organizationId, localProjectPath }, deps ?? pageDeploymentDeps());
    runRef.current = run;
    run.subscribe(setView);
    void run.start();
    return () => {
      run.close();
      runRef.current = null;
    };
  }, [projectId, organizationId, localProjectPath, deps]);

  const texts = PHASE_TEXTS[view.phase];
  const line = view.phase === "failed" && view.error ? view.error : texts.line;
  const serviceUrl = view.phase === "completed" && typeof view.status?.serviceUrl === "string" ? view.status.serviceUrl : null;

  const copy = async () => {
    if (serviceUrl === null) return;
    try {
      await navigator.clipboard.writeText(serviceUrl);
    } catch (error) {
      console.error("Failed to copy the address:", error);
    }
  };

  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-sm" data-testid="deployment-backdrop">
      <div
        ref={panel}
        className="card w-full max-w-md p-0"
        role="dialog"
        aria-modal="true"
        aria-label="Deploy to Vantrel"
        data-testid="deployment-dialog"
        data-phase={view.phase}
        data-deployment-id={view.deploymentId ?? ""}
      >
        <div className="flex items-center justify-between border-b border-border px-5 py-3">
          <h3 className="text-lg font-semibold">Deploy to Vantrel</h3>
          <button type="button" className="btn btn-ghost btn-sm" title="Close" aria-label="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="flex flex-col gap-3 p-5">
          <h4 className={`font-semibold ${view.phase === "failed" ? "text-error" : ""}`} id={headingId} data-testid="deployment-heading">
            {texts.heading}
          </h4>
          <p className="text-sm text-muted-foreground" data-testid="deployment-line">
            {line}
          </p>
          {SHOWS_PROGRESS.has(view.phase) ? (
            <div
              className="h-2 w-full overflow-hidden rounded bg-muted"
              role="progressbar"
              aria-labelledby={headingId}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={view.progress}
            >
              <div className="h-full bg-primary transition-all" style={{ width: `${view.progress}%` }} />
            </div>
          ) : null}
          {serviceUrl !== null ? (
            <div className="flex items-center gap-2 rounded border border-border p-2">
              <a
                className="min-w-0 flex-1 truncate text-sm text-primary underline"
                href={serviceUrl}
                target="_blank"
                rel="noreferrer"
                data-testid="deployment-service-url"
                onClick={(event) => {
                  event.preventDefault();
                  void openInBrowser(serviceUrl);
                }}
              >
                {shownServiceUrl(serviceUrl)}
              </a>
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => void copy()}>
                Copy
              </button>
            </div>
          ) : null}
          <div className="flex justify-end gap-2">
            {view.phase === "confirming" ? (
              <button type="button" className="btn btn-primary btn-sm" onClick={() => void runRef.current?.openConfirmation()}>
                Open Confirmation Page
              </button>
            ) : view.phase === "completed" ? (
              <button type="button" className="btn btn-primary btn-sm" onClick={onClose}>
                Done
              </button>
            ) : view.phase === "failed" ? (
              <>
                <button type="button" className="btn btn-ghost btn-sm" onClick={onClose}>
                  Close
                </button>
                <button type="button" className="btn btn-primary btn-sm" onClick={() => void runRef.current?.start()}>
                  Retry
                </button>
              </>
            ) : (
              <button type="button" className="btn btn-ghost btn-sm" onClick={onClose}>
                Run in background
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
