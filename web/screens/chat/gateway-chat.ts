// The page's gateway chat client: one request, and the tool calls of its
// answer run on the projects that offered them.
import { postChatCompletion } from "@/clients/gateway/client";
import type { GatewayAccount } from "@/clients/gateway/types";
import { buildChatRequest } from "./request";
import { duplicateKey, findChatTool, parseAnswer } from "./tool-calls";
import { chatContentOf, toolContentOf } from "./tool-message";
import type { ChatMessage, ChatOptions, ChatResult, ChatTool, ProjectAuth } from "./types";

export interface ToolRunner {
  callTool(name: string, args: Record<string, unknown>, jwtToken?: string, apiKey?: string, key?: string): Promise<unknown>;
  callToolOnProject(
    key: string,
    name: string,
    args: Record<string, unknown>,
    jwtToken?: string,
    apiKey?: string,
  ): Promise<unknown>;
}

export type Post = (account: GatewayAccount, body: ReturnType<typeof buildChatRequest>) => Promise<unknown>;

export const DUPLICATE_CALL_SKIPPED = "Duplicate call skipped";

const errorString = (error: unknown) => String(error);

export class GatewayChatClient {
  currentChatTools: ChatTool[] = [];
  getProjectAuthFn: ((path: string) => ProjectAuth | undefined) | null = null;
  /** The project key of the run the last request belongs to. */
  projectPath: string | undefined;

  constructor(
    private readonly runner: ToolRunner,
    private readonly account: () => GatewayAccount,
    private readonly post: Post = postChatCompletion,
  ) {}

  async chat(options: ChatOptions): Promise<ChatResult> {
    this.currentChatTools = options.tools ?? [];
    this.getProjectAuthFn = options.getProjectAuth ?? null;
    this.projectPath = options.projectPath;
    const answer = parseAnswer(await this.post(this.account(), buildChatRequest(options)));
    if (answer.toolCalls.length === 0) {
      return { message: { role: "assistant", content: answer.content }, response: answer.content, usage: answer.usage };
    }
    const calls = answer.toolCalls;
    if (options.toolApproval) {
      return {
        message: { role: "assistant", content: answer.content, toolCalls: calls },
        toolCalls: calls,
        toolResults: [],
        pendingToolApproval: true,
        usage: answer.usage,
      };
    }
    const seen = new Set<string>();
    const toolResults: ChatMessage[] = [];
    for (const call of calls) {
      const key = duplicateKey(call);
      let content: string;
      if (seen.has(key)) {
        content = DUPLICATE_CALL_SKIPPED;
      } else {
        seen.add(key);
        try {
          content = toolContentOf(await this.executeToolWithRouting(call.name, call.arguments, options.jwtToken, options.mcpApiKey));
        } catch (error) {
          content = errorString(error);
        }
      }
      toolResults.push({ role: "tool", content, toolCallId: call.id, toolName: call.name });
    }
    const withResults = calls.map((call, i) => ({ ...call, result: toolResults[i].content }));
    return {
      message: { role: "assistant", content: answer.content, toolCalls: withResults },
      toolCalls: calls,
      toolResults,
      usage: answer.usage,
    };
  }

  /** Runs a call on the project that offered the tool, else on the run's project (the active connection without one). */
  executeToolWithRouting(
    name: string,
    args: Record<string, unknown>,
    jwtToken?: string,
    apiKey?: string,
    projectPath = this.projectPath,
  ): Promise<unknown> {
    const tool = findChatTool(this.currentChatTools, name);
    if (tool?.projectPath) {
      let jwt = jwtToken;
      let key = apiKey;
      const auth = this.getProjectAuthFn?.(tool.projectPath);
      if (auth?.jwtToken) jwt = auth.jwtToken;
      if (auth?.apiKey) key = auth.apiKey;
      return this.runner.callToolOnProject(tool.projectPath, tool.name, args, jwt, key);
    }
    return this.runner.callTool(tool?.name ?? name, args, jwtToken, apiKey, projectPath);
  }

  async executeToolForChat(
    name: string,
    args: Record<string, unknown>,
    jwtToken?: string,
    apiKey?: string,
    projectPath?: string,
  ): Promise<{ content: string }> {
    return { content: chatContentOf(await this.executeToolWithRouting(name, args, jwtToken, apiKey, projectPath)) };
  }
}
