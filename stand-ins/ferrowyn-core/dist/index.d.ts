import { z } from "zod";
import type { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";

export { z };

export type Class<T = any> = new (...args: any[]) => T;

export declare class Logger {
  constructor(context?: string);
  debug(message: string, data?: unknown): void;
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

export interface AuthInfo {
  jwtToken?: string;
  token?: string;
  apiKey?: string;
}

export declare class ExecutionContext {
  readonly kind: "tool" | "resource" | "prompt";
  readonly name: string;
  readonly args: unknown;
  readonly meta: Record<string, unknown>;
  readonly auth: AuthInfo;
  readonly signal?: AbortSignal;
  readonly logger: Logger;
}

export type GuardFunction = (context: ExecutionContext) => boolean | Promise<boolean>;
export interface GuardObject {
  canActivate(context: ExecutionContext): boolean | Promise<boolean>;
}
export type Guard = GuardFunction | GuardObject;

export interface DynamicModule {
  module: Class;
  options?: Record<string, unknown>;
}

export interface ModuleOptions {
  name?: string;
  description?: string;
  imports?: Array<Class | DynamicModule>;
  controllers?: Class[];
  providers?: Class[];
}

export interface ToolOptions {
  name: string;
  description?: string;
  inputSchema?: z.ZodTypeAny | z.ZodRawShape;
}

export interface ResourceOptions {
  uri: string;
  name?: string;
  description?: string;
  mimeType?: string;
}

export interface PromptOptions {
  name: string;
  description?: string;
  arguments?: z.ZodRawShape;
}

export interface CacheOptions {
  /** seconds */
  ttl?: number;
}

export interface RateLimitOptions {
  requests?: number;
  /** "30s", "1m", "1h" or seconds */
  window?: string | number;
}

export declare function Module(options?: ModuleOptions): ClassDecorator;
export declare function Injectable(): ClassDecorator;
export declare function ToolDecorator(options: ToolOptions): MethodDecorator;
export declare function ResourceDecorator(options: ResourceOptions): MethodDecorator;
export declare function PromptDecorator(options: PromptOptions): MethodDecorator;
export declare const Tool: typeof ToolDecorator;
export declare const Resource: typeof ResourceDecorator;
export declare const Prompt: typeof PromptDecorator;
export declare function UseGuards(...guards: Guard[]): MethodDecorator;
export declare function Cache(options?: CacheOptions): MethodDecorator;
export declare function RateLimit(options?: RateLimitOptions): MethodDecorator;

export interface OAuthOptions {
  resourceUri?: string;
  authorizationServerUrl?: string;
  scopes?: string[];
}

export declare class OAuthModule {
  static forRoot(options?: OAuthOptions): DynamicModule;
}

export interface ApplicationOptions {
  name?: string;
  version?: string;
  modules?: Array<Class | DynamicModule>;
  widgets?: unknown[];
}

export interface ListenOptions {
  transport?: "stdio";
}

export declare class FerrowynApplication {
  readonly server: McpServer;
  readonly tools: string[];
  readonly resources: string[];
  readonly prompts: string[];
  listen(options?: ListenOptions): Promise<void>;
  close(): Promise<void>;
}

export declare const FerrowynFactory: {
  create(rootModule: Class, options?: ApplicationOptions): Promise<FerrowynApplication>;
};
