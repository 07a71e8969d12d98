// The cloud calls the deployment screens make through the client: the
// current sign-in's token and base at each call; a 401 signs out.
import * as cloud from "@/clients/cloud/client";
import { currentCloudSession } from "@/clients/cloud/session";
import type { CloudOrganization, DeployableProject, DeploymentStatusRecord, PresignAnswer, PresignRequest } from "@/clients/cloud/types";

export function listOrganizations(): Promise<CloudOrganization[]> {
  return cloud.listOrganizations(currentCloudSession());
}

export function listDeployableProjects(organizationId: string): Promise<DeployableProject[]> {
  return cloud.listDeployableProjects(currentCloudSession(), organizationId);
}

export function getPresignedUrl(request: PresignRequest): Promise<PresignAnswer | null> {
  return cloud.getPresignedUrl(currentCloudSession(), request);
}

export function markUploadComplete(deploymentId: string): Promise<void> {
  return cloud.markUploadComplete(currentCloudSession(), deploymentId);
}

export function getDeploymentStatus(deploymentId: string): Promise<DeploymentStatusRecord | null> {
  return cloud.getDeploymentStatus(currentCloudSession(), deploymentId);
}
