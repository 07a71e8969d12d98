// Records of the cloud API as the page relies on them; other members pass through.

export interface CloudProfile {
  id: string;
  email: string;
  firstName?: string | null;
  lastName?: string | null;
  organizations?: string[];
  [member: string]: unknown;
}

/** The signed-in cloud user as the page keeps it. */
export interface VantrelUser {
  id: string;
  email: string;
  firstName?: string | null;
  lastName?: string | null;
  organizations: string[];
  hasCompletedOnboarding?: boolean;
}

export interface CloudOrganization {
  id: string;
  name: string;
  plan?: string;
  [member: string]: unknown;
}

export interface DeployableProject {
  id: string;
  name: string;
  [member: string]: unknown;
}

export interface ApiKeySignInData {
  accessToken: string;
  refreshToken: string;
  user: { id: string; email: string; firstName?: string | null; lastName?: string | null };
  organization: { id: string };
}

/** The body of the upload-address request. */
export interface PresignRequest {
  projectId: string;
  organizationId?: string | null;
  environmentVariables?: Record<string, string>;
}

export interface PresignAnswer {
  presignedUrl: string;
  lumbraDeploymentId: string;
  [member: string]: unknown;
}

export interface DeploymentStatusRecord {
  status: string;
  errorMessage?: string;
  retryAfterMs?: number;
  serviceUrl?: string;
  [member: string]: unknown;
}

/** What a sign-in writes into the page's store; the store passes itself in. */
export interface SignInStore {
  vantrelApiUrl: string;
  setVantrelApiUrl(url: string): void;
  setVantrelAuth(token: string, user: VantrelUser, refreshToken?: string | null): void;
  setCurrentOrganizationId(id: string | null): void;
}
