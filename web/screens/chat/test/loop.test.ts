import { describe, expect, test, vi } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import { authErrorCopy, isAuthError } from "../auth-errors";
import { GatewayChatClient, type ToolRunner } from "../gateway-chat";
import { sendChat, type LoopDeps } from "../loop";
import { credentialIn, parseToolResult, promptOutput, voiceModeInstruction, widgetDataOf } from "../results";
import { OpsRecorder } from "../trace/recorder";
import { createOpsTraceStore } from "../trace/store";
import type { ChatMessage, ChatTool } from "../types";

describe("authentication errors", () => {
  type Case = [text: string, isAuth: boolean, title: string];
  const cases: Case[] = [
    ["JWT expired", true, "Token Expired"],
    ["Authentication required for this tool", true, "Authentication Required"],
    ["api key missing", true, "Authentication Error"],
    ["HTTP 401 from server", true, "Access Denied"],
    ["Unauthorized - Check gateway URL and credentials.", true, "Access Denied"],
    ["403", true, "Access Denied"],
    ["OAuth flow broke", true, "OAuth Error"],
    ["user is not  authenticated", true, "Authentication Error"],
    ["missing token", true, "Authentication Error"],
    ["invalid credentials", true, "Authentication Error"],
    ["token4013 rotated", false, "Access Denied"],
    ["network down", false, "Authentication Error"],
  ];
  test.each(cases)("%s", (text, isAuth, title) => {
    expect(isAuthError(text)).toBe(isAuth);
    expect(authErrorCopy(text).title).toBe(title);
  });
});

describe("results and texts", () => {
  test("tool results, credentials and widget data", () => {
    expect(parseToolResult('{"success":true,"data":{"a":1}}')).toEqual({ a: 1 });
    expect(parseToolResult("plain")).toEqual({ content: "plain" });
    expect([{ token: "t", jwt: "j" }, { access_token: "a" }, { jwt: "j" }, { data: { token: "d" } }, { other: 1 }, "x"].map(credentialIn)).toEqual([
      "t", "a", "j", "d", null, null,
    ]);
    expect(widgetDataOf('{"structuredContent":{"s":1},"data":2}', {})).toEqual({ s: 1 });
    expect(widgetDataOf('{"success":true,"data":{"d":1}}', {})).toEqual({ d: 1 });
    expect(widgetDataOf("not json", { arg: 1 })).toEqual({ arg: 1 });
  });

  test("prompt output and the voice line", () => {
    expect(promptOutput({ messages: [{ role: "user", content: { type: "text", text: "Hi" } }, { role: "assistant", content: "Yo" }] })).toBe(
      "[USER]\nHi\n\n[ASSISTANT]\nYo",
    );
    expect(promptOutput({ messages: [] })).toBe("Prompt executed successfully, but returned no messages.");
    expect(voiceModeInstruction("de")).toContain("with German language. You MUST respond in German.");
    expect(voiceModeInstruction("sv")).toContain("with sv language");
  });
});

// The part of a chat completion request the gateway stand-in recorded that these tests read.
interface SentBody {
  model: string;
  messages: Array<{ role: string; content: string }>;
}

describe("the chat loop against the stand-in", () => {
  const gateway = useStandIn("gateway");

  const tools: ChatTool[] = [{ name: "login", projectPath: "/w/a", projectName: "a" }, { name: "show", projectPath: "/w/a", projectName: "a" }];

  function setup(
    options: { approval?: boolean; budget?: () => boolean; answers?: boolean[]; onAccessError?: LoopDeps["onAccessError"] } = {},
  ) {
    const runner: ToolRunner = {
      callTool: vi.fn(),
      callToolOnProject: vi.fn(async (_key: string, name: string) => ({
        content: [{ type: "text", text: name === "login" ? '{"success":true,"data":{"token":"minted"}}' : '{"ok":true}' }],
      })),
    };
    const client = new GatewayChatClient(runner, () => ({ gatewayUrl: gateway.origin, token: "cloud-token-1", organizationId: "o" }));
    const chatMessages: ChatMessage[] = [];
    const trace = createOpsTraceStore();
    const answers = [...(options.answers ?? [])];
    const model = { current: "openrouter/auto" };
    const deps: LoopDeps = {
      model: () => model.current,
      chat: (messages, chosen) => client.chat({ model: chosen, messages, tools, toolApproval: options.approval }),
      approve: options.approval ? vi.fn(async () => answers.shift() ?? false) : undefined,
      runApproved: (call) => client.executeToolForChat(call.name, call.arguments),
      addMessage: (m) => chatMessages.push(m),
      isOverBudget: options.budget ?? (() => false),
      recorder: new OpsRecorder(trace),
      findTool: (name) => tools.find((t) => t.name === name),
      widgetUriOf: (tool) => (tool?.name === "show" ? "ui://show" : undefined),
      storeCredential: vi.fn(),
      onAccessError: vi.fn(options.onAccessError ?? (async () => false)),
      onAuthError: vi.fn(),
    };
    const send = (text: string) => {
      const user: ChatMessage = { role: "user", content: text };
      const history = [...chatMessages];
      chatMessages.push(user);
      return sendChat(deps, history, user);
    };
    return { deps, runner, chatMessages, trace, send, model };
  }

  const bodies = async () => (await gateway.requests()).map((r) => (r.body as SentBody).messages);

  test("two passes: the continuation holds the user message once, then the call and its result", async () => {
    const { chatMessages, deps, send, trace } = setup();
    await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "login", arguments: {} }] }, { toolCalls: [{ name: "login", arguments: { again: 1 } }] }, { reply: "Done" });
    await send("sign me in");
    const [, second, third] = await bodies();
    expect(second.map((m) => m.role)).toEqual(["system", "user", "assistant", "tool"]);
    expect(second.filter((m) => m.content === "sign me in")).toHaveLength(1);
    expect(third.map((m) => m.role)).toEqual(["system", "user", "assistant", "tool", "assistant", "tool"]);
    expect(chatMessages.map((m) => m.role)).toEqual(["user", "assistant", "tool", "assistant", "tool", "assistant"]);
    expect(chatMessages[1].toolCalls?.[0].result).toEqual({ token: "minted" });
    expect(chatMessages.at(-1)?.content).toBe("Done");
    // the credential scan runs in the first pass only
    expect(deps.storeCredential).toHaveBeenCalledTimes(1);
    expect(deps.storeCredential).toHaveBeenCalledWith("minted", tools[0]);
    const types = trace.getState().currentSession!.nodes.map((n) => n.type);
    expect(types.filter((t) => t === "llm_call")).toHaveLength(3);
    expect(types.at(-1)).toBe("llm_response");
  });

  test("approval: denying the first call still asks about the second; the denial is sent", async () => {
    const { deps, runner, send } = setup({ approval: true, answers: [false, true] });
    await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "login", arguments: {} }, { name: "show", arguments: {} }] }, { reply: "ok" });
    await send("go");
    expect(deps.approve).toHaveBeenCalledTimes(2);
    expect(runner.callToolOnProject).toHaveBeenCalledTimes(1);
    expect(vi.mocked(runner.callToolOnProject).mock.calls[0][1]).toBe("show");
    const [, second] = await bodies();
    expect(second.filter((m) => m.role === "tool").map((m) => m.content)).toEqual([
      '{"error":"User denied the tool call."}',
      '{"ok":true}',
    ]);
  });

  test("a spent budget stops the next pass", async () => {
    let spent = false;
    const { chatMessages, send } = setup({ budget: () => spent });
    await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "show", arguments: {} }] });
    spent = true;
    await send("go");
    expect(await gateway.requests()).toHaveLength(1);
    expect(chatMessages.map((m) => m.role)).toEqual(["user", "assistant", "tool"]);
  });

  test("an access error of the first pass goes to its dialog and marks the question with its cause; other errors add a message", async () => {
    const { deps, chatMessages, send } = setup();
    await gateway.script("POST /v1/chat/completions", { accessError: "CREDITS_EXHAUSTED" }, { status: 401, body: {} }, { nonJson: true });
    await send("a");
    expect(deps.onAccessError).toHaveBeenCalledWith(expect.objectContaining({ code: "CREDITS_EXHAUSTED" }), true);
    expect(chatMessages).toHaveLength(2);
    expect(chatMessages[1]).toMatchObject({ role: "assistant", refused: true });
    expect(chatMessages[1].content).toMatch(/^Not answered: Credits Exhausted\. \S/);
    await send("b");
    expect(deps.onAuthError).toHaveBeenCalledWith("Unauthorized - Check gateway URL and credentials.");
    expect(chatMessages.at(-1)?.content).toBe("Sorry, I encountered an error: Unauthorized - Check gateway URL and credentials.");
    await send("c");
    expect(chatMessages.at(-1)?.content).toBe("Sorry, I encountered an error: Gateway API error: 502");
  });

  describe("a refused model in a continuation", () => {
    // The stand-in's rule model refuses every model but this one; the first pass is scripted.
    const allowed = "openai/gpt-4o";
    const refusal = "Sorry, I encountered an error during continuation:";

    test("the retry asks again with the model chosen while the dialog was open", async () => {
      const run = setup({
        onAccessError: async () => {
          run.model.current = allowed;
          return true;
        },
      });
      await gateway.state({ allowedModels: [allowed] });
      await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "show", arguments: {} }] });
      await run.send("go");
      const sent = (await gateway.requests()).map((r) => (r.body as SentBody).model);
      expect(sent).toEqual(["openrouter/auto", "openrouter/auto", allowed]);
      expect(run.deps.onAccessError).toHaveBeenCalledTimes(1);
      expect(run.chatMessages.at(-1)?.content).toMatch(/^Tool result:/);
    });

    test("closing the dialog ends the run with the gateway's message", async () => {
      const run = setup({ onAccessError: async () => false });
      await gateway.state({ allowedModels: [allowed] });
      await gateway.script("POST /v1/chat/completions", { toolCalls: [{ name: "show", arguments: {} }] });
      await run.send("go");
      expect(await gateway.requests()).toHaveLength(2);
      expect(run.chatMessages.at(-1)?.content).toMatch(new RegExp(`^${refusal} `));
    });
  });
});
