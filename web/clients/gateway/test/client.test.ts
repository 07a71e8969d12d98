import { beforeEach, describe, expect, test } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import {
  fetchModelList,
  getLumbraUsageStatus,
  getReleaseThroughGateway,
  getUpdateOffer,
  listChatHistory,
  postChatCompletion,
} from "../client";
import { LUMBRA_ACCESS_CODES, LumbraAccessError } from "../types";

// eslint-disable-next-line react-hooks/rules-of-hooks -- a per-file test lifecycle helper, not a React hook
const gateway = useStandIn("gateway");
let account: { gatewayUrl: string; token: string | null; organizationId: string | null };
beforeEach(async () => {
  account = { gatewayUrl: gateway.origin, token: "cloud-token-1", organizationId: "org_1" };
});

const chatBody = (text: string, tools?: unknown[]) => ({
  model: "openrouter/auto",
  messages: [{ role: "user", content: text }],
  ...(tools ? { tools } : {}),
  guardrails_enabled: true,
});

// The part of a chat completion answer these tests read.
interface Completion {
  choices: Array<{ message: { role: string; content: string; tool_calls: Array<{ function: unknown }> } }>;
  usage: { total_tokens: number };
}

describe("POST /v1/chat/completions", () => {
  test("answers text and tool calls, with the account's headers", async () => {
    const echo = (await postChatCompletion(account, chatBody("hello"))) as Completion;
    expect(echo.choices[0].message).toEqual({ role: "assistant", content: "Echo: hello" });
    expect(echo.usage.total_tokens).toBe(15);
    const tools = [{ type: "function", function: { name: "add", description: "", parameters: { type: "object" } } }];
    const call = (await postChatCompletion(account, chatBody('call add with {"a":1}', tools))) as Completion;
    expect(call.choices[0].message.tool_calls[0].function).toEqual({ name: "add", arguments: '{"a":1}' });
    const [req] = await gateway.requests();
    expect(req.headers.authorization).toBe("Bearer cloud-token-1");
    expect(req.headers["x-organization-id"]).toBe("org_1");
    expect(req.body).toEqual(chatBody("hello"));
  });

  test("the address is used as stored: a trailing slash still reaches the route", async () => {
    await postChatCompletion({ ...account, gatewayUrl: gateway.origin + "/" }, chatBody("x"));
    const [req] = await gateway.requests();
    expect([req.rawPath, req.path]).toEqual(["//v1/chat/completions", "/v1/chat/completions"]);
  });

  test("401 is Unauthorized; other failures carry the gateway's message", async () => {
    await expect(postChatCompletion({ ...account, token: null }, chatBody("x"))).rejects.toThrow(
      "Unauthorized - Check gateway URL and credentials.",
    );
    await gateway.script(
      "POST /v1/chat/completions",
      { status: 500, text: "not json" },
      { status: 400, body: { error: { message: "Bad model", code: "NOT_A_CODE" } } },
    );
    await expect(postChatCompletion(account, chatBody("x"))).rejects.toThrow("Gateway API error: 500");
    const plain = await postChatCompletion(account, chatBody("x")).catch((e: unknown) => e);
    expect(plain).not.toBeInstanceOf(LumbraAccessError);
    expect((plain as Error).message).toBe("Bad model");
  });

  test.each(LUMBRA_ACCESS_CODES.map((c) => [c]))("access code %s", async (code) => {
    await gateway.script("POST /v1/chat/completions", { accessError: code });
    const error = await postChatCompletion(account, chatBody("x")).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(LumbraAccessError);
    expect(error).toMatchObject({ code, name: "LumbraAccessError", message: `Stand-in refusal: ${code}` });
    expect((error as LumbraAccessError).details).toBeTypeOf("object");
  });
});

describe("GET /v1/models/openrouter/lumbra", () => {
  test("the list, sent without credentials; a failure status is reported", async () => {
    const answer = await fetchModelList(gateway.origin + "/");
    expect(answer.ok && (answer.models as Array<{ id: string }>).map((m) => m.id)).toContain("deepseek/deepseek-chat");
    const [req] = await gateway.requests();
    expect([req.path, req.headers.authorization, req.headers["x-organization-id"]]).toEqual(["/v1/models/openrouter/lumbra", undefined, undefined]);
    await gateway.script("GET /v1/models/openrouter/lumbra", { status: 500, body: {} }, { status: 200, text: "{bad" });
    expect(await fetchModelList(gateway.origin)).toEqual({ ok: false, status: 500 });
    await expect(fetchModelList(gateway.origin)).rejects.toThrow();
  });
});

describe("GET /v1/lumbra/usage/status", () => {
  test("the status, or null without sign-in, on failure or without success", async () => {
    expect(await getLumbraUsageStatus(account)).toMatchObject({ planType: "Team", creditsTotal: 10000 });
    expect(await getLumbraUsageStatus({ ...account, organizationId: null })).toBeNull();
    expect(await getLumbraUsageStatus({ ...account, token: null })).toBeNull();
    expect((await gateway.requests()).length).toBe(1);
    await gateway.script("GET /v1/lumbra/usage/status", { status: 500, body: {} }, { status: 200, body: { success: false } });
    expect(await getLumbraUsageStatus(account)).toBeNull();
    expect(await getLumbraUsageStatus(account)).toBeNull();
  });
});

describe("GET /v1/lumbra/chats", () => {
  test("entries from data, chats or a bare list, in the page's form", async () => {
    const list = await listChatHistory(account);
    expect(list).toEqual([
      { id: "chat_1700000000000_abc", title: "First chat", status: "success", createdAt: 1700000000000, projectPath: "/p" },
      { id: "chat_1700000100000_def", title: "Unnamed", status: "neutral", createdAt: 1700000100000, projectPath: null },
    ]);
    await gateway.script(
      "GET /v1/lumbra/chats",
      { body: { chats: [{ id: "a" }] } },
      { body: [{ id: "b", status: "weird" }] },
      { body: { data: "no" } },
      { status: 500, body: {} },
    );
    expect(await listChatHistory(account)).toEqual([{ id: "a", title: "Chat", status: "neutral", createdAt: 0, projectPath: null }]);
    expect((await listChatHistory(account))?.[0].status).toBe("neutral");
    expect(await listChatHistory(account)).toBeNull();
    expect(await listChatHistory(account)).toBeNull();
    expect(await listChatHistory({ ...account, token: null })).toBeNull();
  });
});

describe("update offers", () => {
  test("GET /v1/lumbra/updates sends the version", async () => {
    expect(await getUpdateOffer(account, "3.1.3")).toMatchObject({ ok: true, offer: { version: "9.9.9" } });
    const [req] = await gateway.requests();
    expect(req.headers["x-lumbra-version"]).toBe("3.1.3");
    expect(await getUpdateOffer({ ...account, token: "bad" }, "3.1.3")).toEqual({ ok: false, status: 401 });
  });

  test("GET /v1/updates?url= passes the release record through", async () => {
    const record = "http://127.0.0.1/releases/latest?x=1";
    expect(await getReleaseThroughGateway(account, record)).toMatchObject({ ok: true, release: { tag_name: "v9.9.9" } });
    const [req] = await gateway.requests();
    expect(req.query.url).toBe(record);
    expect(await getReleaseThroughGateway({ ...account, token: null }, record)).toEqual({ ok: false, status: 401 });
  });
});
