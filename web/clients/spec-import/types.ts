// The records an import builds and `generate_from_spec` reads. A member left
// undefined is left out of the JSON the wizard sends.

export type AuthType = "api-key" | "bearer" | "basic" | "oauth2" | "none";

export interface AuthConfig {
  type: string;
  name?: string;
  in?: string;
  scheme?: string;
}

export interface ApiParameter {
  name: string;
  in: string;
  required?: boolean;
  type: string;
  description?: string;
  default?: unknown;
  schema?: unknown;
}

export interface RequestBody {
  contentType: string;
  schema?: unknown;
  required?: boolean;
  description?: string;
}

export interface ApiResponse {
  statusCode: string;
  contentType?: string;
  schema?: unknown;
  description?: string;
}

export interface ParsedApi {
  id: string;
  operationId?: string;
  name: string;
  method: string;
  path: string;
  baseUrl: string;
  fullUrl?: string;
  parameters: ApiParameter[];
  requestBody?: RequestBody;
  auth?: AuthConfig;
  description?: string;
  summary?: string;
  tags?: string[];
  deprecated?: boolean;
  responses?: ApiResponse[];
}

export interface ParsedCollection {
  id: string;
  name: string;
  description?: string;
  apis: ParsedApi[];
}

export interface SecurityScheme {
  type: string;
  name?: string;
  in?: string;
  scheme?: string;
  description?: string;
  bearerFormat?: string;
  flows?: unknown;
}

export interface ParsedSpec {
  id: string;
  title: string;
  version?: string;
  description?: string;
  collections: ParsedCollection[];
  baseUrl: string;
  servers?: string[];
  globalAuth?: AuthConfig;
  securitySchemes: Record<string, SecurityScheme>;
  source: "openapi" | "postman";
}

export interface GenerationFeatures {
  auth: string;
  widgets: boolean;
  errorHandling: "basic" | "advanced";
  rateLimiting: boolean;
  caching: boolean;
  healthChecks: boolean;
}

export interface GenerationConfig {
  spec: ParsedSpec;
  selectedApis: string[];
  projectName: string;
  projectPath: string;
  author?: string;
  description?: string;
  features: GenerationFeatures;
}
