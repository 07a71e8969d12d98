// The desktop as these tests see it: the shell relay stand-in answering the
// project, widget, watcher and MCP commands, with a scripted MCP peer behind
// the stdio and HTTP send commands.
import { vi } from "vitest";
import { installFakeShell, type Answer, type FakeShell } from "@/native/test/fake-shell";
import type { JsonRpcAnswer } from "@/clients/mcp-transport/types";

export interface Peer {
  /** How many "initialize" requests fail before one succeeds. */
  initFailures: number;
  hasWidgets: boolean;
  widgetPort: number;
  widgetStartFails: boolean;
  /** Methods whose native send rejects with this text. */
  rejectMethods: Map<string, string>;
  /** Per-connection tool lists, by native connection id. */
  tools: Map<string, unknown[]>;
  /** Answers of "tools/call" (default: echo of the arguments). */
  toolResult?: (params: Record<string, unknown>) => JsonRpcAnswer;
  healthText?: string;
  /** Answers of "resources/templates/list"; without them the method is unknown. */
  templates?: unknown[];
}

export interface FakeDesktop {
  shell: FakeShell;
  peer: Peer;
  /** Every command with the fake clock's time at which it arrived. */
  timed: Array<{ cmd: string; args: Record<string, unknown>; at: number }>;
  sent: (method?: string) => Array<Record<string, unknown>>;
  remove: () => void;
}

export function installFakeDesktop(): FakeDesktop {
  const shell = installFakeShell();
  const timed: FakeDesktop["timed"] = [];
  const peer: Peer = {
    initFailures: 0,
    hasWidgets: false,
    widgetPort: 3005,
    widgetStartFails: false,
    rejectMethods: new Map(),
    tools: new Map(),
  };
  let initCount = 0;
  let connections = 0;

  const answer = (id: unknown, body: Partial<JsonRpcAnswer>): Answer => ({ ok: { jsonrpc: "2.0", id, ...body } });

  const mcp = (args: Record<string, unknown>): Answer => {
    const method = String(args.method);
    const id = args.id;
    const params = (args.params ?? {}) as Record<string, unknown>;
    const rejection = peer.rejectMethods.get(method);
    if (rejection !== undefined) return { err: rejection };
    switch (method) {
      case "initialize":
        initCount += 1;
        if (initCount <= peer.initFailures) return answer(id, { error: { code: -32603, message: `boom ${initCount}` } });
        return answer(id, { result: { protocolVersion: "2024-11-05", serverInfo: { name: "peer", version: "1" } } });
      case "notifications/initialized":
        return answer(id, { error: { code: -32601, message: "Method not found" } });
      case "tools/list":
        return answer(id, { result: { tools: peer.tools.get(String(args.connectionId)) ?? [{ name: "echo" }] } });
      case "tools/call":
        return peer.toolResult ? { ok: { ...peer.toolResult(params), id } } : answer(id, { result: { echoed: params } });
      case "resources/list":
        return answer(id, { result: { resources: [{ uri: "fixture://readme" }] } });
      case "resources/templates/list":
        if (!peer.templates) return answer(id, { error: { code: -32601, message: "Method not found" } });
        return answer(id, { result: { resourceTemplates: peer.templates } });
      case "prompts/list":
        return answer(id, { result: { prompts: [{ name: "greet" }] } });
      case "resources/read":
        return answer(id, { result: { contents: [{ uri: params.uri, text: peer.healthText ?? "{}" }] } });
      case "ping":
        return answer(id, { result: {} });
      default:
        return answer(id, { error: { code: -32601, message: `Unknown method ${method}` } });
    }
  };

  const on = (cmd: string, handler: (args: Record<string, unknown>) => Answer) =>
    shell.on(cmd, (args) => {
      timed.push({ cmd, args, at: Date.now() });
      return handler(args);
    });

  on("load_project_env", () => ({ ok: { FROM_ENV_FILE: "1" } }));
  on("validate_project", () => ({ ok: { is_valid: true, has_widgets: peer.hasWidgets, project_name: "p" } }));
  on("widgets_start_server", (args) =>
    peer.widgetStartFails
      ? { err: "No available port found starting from 3001" }
      : { ok: { pid: 4242, port: peer.widgetPort, project_path: args.projectPath } },
  );
  on("widgets_stop_server", () => ({ ok: null }));
  on("mcp_connect_stdio", () => ({ ok: `stdio-${++connections}` }));
  on("mcp_send_message", mcp);
  on("mcp_disconnect", () => ({ ok: null }));
  on("mcp_connect_http", () => ({ ok: { connectionId: `http_${++connections}`, transport: "streamable", result: {} } }));
  on("mcp_http_send", (args) =>
    args.id === null ? { ok: { jsonrpc: "2.0", id: null, result: {} } } : mcp(args),
  );
  on("mcp_http_disconnect", () => ({ ok: null }));
  on("start_file_watcher", () => ({ ok: null }));
  on("stop_file_watcher", () => ({ ok: null }));
  on("event:listen", () => ({ ok: 1 }));
  on("event:unlisten", () => ({ ok: null }));

  return {
    shell,
    peer,
    timed,
    sent: (method) =>
      timed
        .filter((c) => c.cmd === "mcp_send_message" || c.cmd === "mcp_http_send")
        .map((c) => c.args)
        .filter((a) => method === undefined || a.method === method),
    remove: () => shell.remove(),
  };
}

/** The work's outcome once every fake timer it waits on has run: its value, or its error thrown. */
export async function settle<T>(work: Promise<T>): Promise<T> {
  const outcome = work.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );
  await vi.runAllTimersAsync();
  const done = await outcome;
  if ("error" in done) throw done.error;
  return done.value;
}
