// The page's MCP client, one object assembled from its groups of calls: the
// connections and requests underneath (connections.ts), the MCP calls
// (calls.ts), tasks and health (tasks-health.ts), the cloud (cloud-calls.ts)
// and a project's OAuth requests (oauth-calls.ts). None of them imports this file.
import type { DocumentKind } from "@/clients/auth/requests";
import type { CloudOrganization, DeployableProject, DeploymentStatusRecord, PresignAnswer, PresignRequest } from "@/clients/cloud/types";
import * as calls from "./calls";
import * as cloud from "./cloud-calls";
import { ProjectConnections } from "./connections";
import type { ListFailure } from "@/clients/mcp-transport/list-failures";
import * as oauth from "./oauth-calls";
import * as tasks from "./tasks-health";
import type { HealthReport, ListOptions, TaskOptions } from "@/clients/mcp-transport/types";

export {
  CLIENT_IDENTITY,
  DEFAULT_WIDGETS_PORT,
  HANDSHAKE_ATTEMPTS,
  NATIVE_INVOKE_UNAVAILABLE,
  NOT_CONNECTED,
  PROJECT_NEEDS_DESKTOP,
  PROJECT_SWITCHED_EVENT,
  STDIO_NEEDS_DESKTOP,
  WIDGETS_PORT_KEY,
  projectNameOf,
  type ConnectionLostListener,
} from "./connections";
export { missingListText, type ListMethod } from "./calls";

type Item = Record<string, unknown>;

export class LumbraApi extends ProjectConnections {
  // The calls below take the tab's project key last: a screen names its tab,
  // so a call never goes to whichever connection happens to be active.

  listTools(key?: string | null): Promise<unknown> {
    return calls.listTools(this, key);
  }

  getTools(options: ListOptions = {}): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
    return calls.getTools(this, options);
  }

  getResources(options: ListOptions = {}): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
    return calls.getResources(this, options);
  }

  getPrompts(options: ListOptions = {}): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
    return calls.getPrompts(this, options);
  }

  getResource(uri: string, key?: string | null): Promise<unknown> {
    return calls.getResource(this, uri, key);
  }

  executePrompt(name: string, args?: Record<string, unknown>, key?: string | null): Promise<unknown> {
    return calls.executePrompt(this, name, args, key);
  }

  callTool(
    name: string,
    args?: Record<string, unknown>,
    jwtToken?: string,
    apiKey?: string,
    key?: string | null,
  ): Promise<unknown> {
    return calls.callTool(this, name, args, jwtToken, apiKey, key);
  }

  ping(key?: string | null): Promise<unknown> {
    return calls.ping(this, key);
  }

  callToolOnProject(
    key: string,
    name: string,
    args?: Record<string, unknown>,
    jwtToken?: string,
    apiKey?: string,
  ): Promise<unknown> {
    return calls.callToolOnProject(this, key, name, args, jwtToken, apiKey);
  }

  executePromptOnProject(key: string, name: string, args?: Record<string, unknown>): Promise<unknown> {
    return calls.executePromptOnProject(this, key, name, args);
  }

  getResourceFromProject(key: string, uri: string): Promise<unknown> {
    return calls.getResourceFromProject(this, key, uri);
  }

  getToolsFromAllProjects(): Promise<{ tools: Item[]; failures?: ListFailure[] }> {
    return calls.getToolsFromAllProjects(this);
  }

  getResourcesFromAllProjects(): Promise<{ resources: Item[]; failures?: ListFailure[] }> {
    return calls.getResourcesFromAllProjects(this);
  }

  getPromptsFromAllProjects(): Promise<{ prompts: Item[]; failures?: ListFailure[] }> {
    return calls.getPromptsFromAllProjects(this);
  }

  /** Every connection's widget examples, or only the one tab's when its key is given. */
  getWidgetExamples(key?: string | null): Promise<{ widgets: Item[] }> {
    return calls.getWidgetExamples(this, key);
  }

  callToolAsTask(
    name: string,
    args: Record<string, unknown> | undefined,
    options: TaskOptions = {},
  ): Promise<{ task: Item }> {
    return tasks.callToolAsTask(this, name, args, options);
  }

  getTask(taskId: string, key?: string): Promise<unknown> {
    return tasks.getTask(this, taskId, key);
  }

  getTaskResult(taskId: string, key?: string): Promise<unknown> {
    return tasks.getTaskResult(this, taskId, key);
  }

  cancelTask(taskId: string, key?: string): Promise<unknown> {
    return tasks.cancelTask(this, taskId, key);
  }

  /** The health of the tab's connection (its key), else of the active one. */
  getHealth(key?: string | null): Promise<HealthReport> {
    return tasks.getHealth(this, key);
  }

  getHealthForProject(key: string): Promise<HealthReport> {
    return tasks.getHealthForProject(this, key);
  }

  listOrganizations(): Promise<CloudOrganization[]> {
    return cloud.listOrganizations();
  }

  listDeployableProjects(organizationId: string): Promise<DeployableProject[]> {
    return cloud.listDeployableProjects(organizationId);
  }

  getPresignedUrl(request: PresignRequest): Promise<PresignAnswer | null> {
    return cloud.getPresignedUrl(request);
  }

  markUploadComplete(deploymentId: string): Promise<void> {
    return cloud.markUploadComplete(deploymentId);
  }

  getDeploymentStatus(deploymentId: string): Promise<DeploymentStatusRecord | null> {
    return cloud.getDeploymentStatus(deploymentId);
  }

  /** An OAuth discovery document, through the desktop when the server sends no CORS headers. */
  discoverAuth(url: string, kind: DocumentKind): Promise<unknown> {
    return oauth.discoverAuth(url, kind);
  }

  /** Dynamic client registration; the answer is returned whatever its status. */
  registerClient(url: string, metadata: Record<string, unknown>): Promise<unknown> {
    return oauth.registerClient(url, metadata);
  }
}
