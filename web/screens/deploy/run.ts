// One deployment dialog's work: pack the project, read its .env, ask the
// cloud for an upload address, upload the archive (removed once it is sent,
// or when the run fails), confirm the upload, open
// the confirmation page and follow the status. Closing the dialog ends the
// follow-up and the display; a run in progress still finishes its steps.
import { textOrEmpty } from "@/clients/cloud/client";
import type { DeploymentStatusRecord, PresignAnswer, PresignRequest } from "@/clients/cloud/types";
import { StatusFollowUp, type Timers } from "./follow-up";
import { confirmationUrl, failureText, notAProjectFolder, type DeploymentPhase } from "./texts";

export interface DeploymentView {
  phase: DeploymentPhase;
  progress: number;
  error: string | null;
  status: DeploymentStatusRecord | null;
  deploymentId: string | null;
}

export const INITIAL_VIEW: DeploymentView = { phase: "preparing", progress: 0, error: null, status: null, deploymentId: null };

export interface DeploymentTarget {
  projectId: string;
  organizationId: string | null;
  localProjectPath: string;
}

export interface CloudDeployments {
  getPresignedUrl(request: PresignRequest): Promise<PresignAnswer | null>;
  markUploadComplete(deploymentId: string): Promise<void>;
  getDeploymentStatus(deploymentId: string): Promise<DeploymentStatusRecord | null>;
}

export interface DeploymentDeps {
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
  readFile(path: string): Promise<Uint8Array>;
  fetch: typeof fetch;
  cloud: CloudDeployments;
  openUrl(url: string): Promise<void>;
  trackEvent(event: string, properties: Record<string, unknown>): void;
  /** The cloud's sign-in page address, read when the confirmation page opens. */
  authUrl(): string;
  timers?: Timers;
}

/** A failed step: its text is final and shown as it is. */
class StepFailure extends Error {}

async function step<T>(prefix: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (error instanceof StepFailure) throw error;
    throw new StepFailure(prefix + failureText(error));
  }
}

async function uploadFailureText(response: Response): Promise<string> {
  const text = await textOrEmpty(response);
  return `S3 upload failed (${response.status}): ${text !== "" ? text : response.statusText}`;
}

export class DeploymentRun {
  private view: DeploymentView = INITIAL_VIEW;
  private readonly listeners = new Set<(view: DeploymentView) => void>();
  private followUp: StatusFollowUp | null = null;
  private closed = false;

  constructor(
    private readonly target: DeploymentTarget,
    private readonly deps: DeploymentDeps,
  ) {}

  get current(): DeploymentView {
    return this.view;
  }

  subscribe(listener: (view: DeploymentView) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private update(patch: Partial<DeploymentView>): void {
    this.view = { ...this.view, ...patch };
    if (this.closed) return;
    for (const listener of this.listeners) listener(this.view);
  }

  private properties(extra: Record<string, unknown> = {}): Record<string, unknown> {
    return { project_id: this.target.projectId, org_id: this.target.organizationId, ...extra };
  }

  /** Ends the display and the status follow-up; the steps of a run go on. */
  close(): void {
    this.closed = true;
    this.followUp?.stop();
    this.followUp = null;
    this.listeners.clear();
  }

  /** One whole run; "Retry" calls it again for a new archive and a new deployment. */
  async start(): Promise<void> {
    const { deps, target } = this;
    const path = target.localProjectPath;
    this.update({ ...INITIAL_VIEW });
    deps.trackEvent("deployment_started", this.properties());
    let deploymentId: string;
    let archive: string | null = null;
    try {
      archive = await step("Failed to prepare deployment package: ", () =>
        deps.invoke<string>("prepare_deployment_package", { projectPath: path }).catch((error: unknown) => {
          throw failureText(error) === "Project path does not exist" ? new Error(notAProjectFolder(path)) : error;
        }),
      );
      this.update({ progress: 20 });
      const environmentVariables = await step("Failed to scrape environment variables: ", () =>
        deps.invoke<Record<string, string>>("scrape_env_vars", { projectPath: path }),
      );
      this.update({ progress: 40 });
      const presigned = await step("Failed to get presigned URL: ", async () => {
        const answer = await deps.cloud.getPresignedUrl({
          projectId: target.projectId,
          organizationId: target.organizationId,
          environmentVariables: environmentVariables ?? {},
        });
        if (!answer || typeof answer.presignedUrl !== "string" || typeof answer.lumbraDeploymentId !== "string") {
          throw new Error("Presigned URL response was empty");
        }
        return answer;
      });
      deploymentId = presigned.lumbraDeploymentId;
      this.update({ progress: 60, deploymentId, phase: "uploading" });
      await this.upload(archive, presigned.presignedUrl);
      await this.removeArchive(archive);
      archive = null;
      this.update({ progress: 80 });
      await step("Failed to mark upload as complete: ", () => deps.cloud.markUploadComplete(deploymentId));
      this.update({ phase: "confirming", progress: 90 });
    } catch (error) {
      if (archive !== null) await this.removeArchive(archive);
      const text = failureText(error);
      console.error("[Deployment] Error:", text);
      this.update({ phase: "failed", error: text });
      deps.trackEvent("deployment_failed", this.properties({ error: text }));
      return;
    }
    await this.openConfirmation();
    this.follow(deploymentId);
    deps.trackEvent("deployment_upload_successful", this.properties({ deployment_id: deploymentId }));
  }

  private async upload(archive: string, presignedUrl: string): Promise<void> {
    try {
      const bytes = await this.deps.readFile(archive);
      console.log("[Deployment] ZIP file read:", bytes.byteLength, "bytes");
      const response = await this.deps.fetch(presignedUrl, {
        method: "PUT",
        mode: "cors",
        headers: { "Content-Type": "application/zip", "Content-Length": String(bytes.byteLength) },
        body: bytes as BodyInit,
      });
      console.log("[Deployment] Upload response:", response.status, response.statusText, response.ok);
      if (!response.ok) throw new StepFailure(await uploadFailureText(response));
    } catch (error) {
      const text = failureText(error);
      if (text.includes("S3 upload failed")) throw new StepFailure(text);
      console.error("[Deployment] Upload error:", text);
      throw new StepFailure(`Failed to upload package: ${text}`);
    }
  }

  /**
   * The archive is read whole before its upload, so once the upload has ended
   * (or the run failed) nothing needs it: it holds the project's sources, and
   * a retry packs a new one. A failure to remove it is only logged.
   */
  private async removeArchive(archive: string): Promise<void> {
    try {
      await this.deps.invoke("remove_deployment_package", { archivePath: archive });
    } catch (error) {
      console.error("[Deployment] Failed to remove the archive:", failureText(error));
    }
  }

  /** Opens the cloud console's page for the current deployment; a failure is only logged. */
  async openConfirmation(): Promise<void> {
    const id = this.view.deploymentId;
    if (id === null) return;
    try {
      await this.deps.openUrl(confirmationUrl(this.deps.authUrl(), id));
    } catch (error) {
      console.error("Failed to open browser:", failureText(error));
    }
  }

  private follow(deploymentId: string): void {
    this.followUp?.stop();
    this.followUp = null;
    if (this.closed) return;
    const followUp = new StatusFollowUp(deploymentId, {
      check: (id) => this.deps.cloud.getDeploymentStatus(id),
      timers: this.deps.timers,
      onRecord: (status, outcome) => {
        if (outcome.kind === "deploying") this.update({ status, phase: "deploying" });
        else if (outcome.kind === "completed") this.update({ status, phase: "completed", progress: 100 });
        else if (outcome.kind === "failed") this.update({ status, phase: "failed", error: outcome.error });
        else this.update({ status });
      },
    });
    this.followUp = followUp;
    followUp.start();
  }
}
