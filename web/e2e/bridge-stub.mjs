// A stand-in for the desktop shell in Chromium: the page's bridge requests go
// to this test process, which answers the HTTP MCP commands by speaking
// streamable HTTP to a real fixture server, as the native side does.
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { fileURLToPath } from "node:url";

export const FIXTURES = fileURLToPath(new URL("../../tests/fixtures/mcp/", import.meta.url));

/** Starts an HTTP fixture (e.g. "widget-task-server.mjs", ["--http"]); resolves to {url, stop}. */
export async function startHttpFixture(script, args = ["--http"]) {
  const child = spawn(process.execPath, [FIXTURES + script, ...args], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`${script} exited with ${code}`)));
    child.stdout.once("data", (d) => resolve(Number(String(d).trim())));
  });
  return {
    url: `http://127.0.0.1:${port}/mcp`,
    stop: () => {
      child.stdin.end();
      child.kill("SIGTERM");
    },
  };
}

class HttpPeer {
  constructor(url, headers) {
    this.url = url;
    this.headers = headers ?? {};
    this.session = null;
  }

  async post(message) {
    const res = await fetch(this.url, {
      method: "POST",
      headers: {
        ...this.headers,
        "content-type": "application/json",
        accept: "application/json, text/event-stream",
        ...(this.session ? { "mcp-session-id": this.session } : {}),
      },
      body: JSON.stringify(message),
    });
    this.session = res.headers.get("mcp-session-id") ?? this.session;
    const text = await res.text();
    if (!res.ok && !text) throw new Error(`HTTP ${res.status}`);
    return text ? JSON.parse(text) : null;
  }
}

/**
 * Installs the stand-in on a page before it loads. Only the top frame gets it,
 * as in the window. Returns the log of commands the page sent.
 */
export async function installBridgeStub(page) {
  const peers = new Map();
  const calls = [];
  let seq = 0;
  const handlers = {
    "event:listen": async () => ++seq,
    "event:unlisten": async () => null,
    mcp_connect_http: async ({ url, headers }) => {
      const peer = new HttpPeer(url, headers);
      const init = await peer.post({
        jsonrpc: "2.0",
        id: 0,
        method: "initialize",
        params: { protocolVersion: "2024-11-05", capabilities: {}, clientInfo: { name: "Quillory", version: "1.0.0" } },
      });
      if (init?.error) throw new Error(init.error.message);
      await peer.post({ jsonrpc: "2.0", method: "notifications/initialized", params: {} });
      const connectionId = `http_${randomUUID()}`;
      peers.set(connectionId, peer);
      return { connectionId, transport: "streamable-http", result: init.result };
    },
    mcp_http_send: async ({ connectionId, method, params, id }) => {
      const peer = peers.get(connectionId);
      if (!peer) throw new Error(`Connection not found: ${connectionId}`);
      if (id === null) {
        await peer.post({ jsonrpc: "2.0", method, params: params ?? {} });
        return { jsonrpc: "2.0", id: null, result: {} };
      }
      return peer.post({ jsonrpc: "2.0", id, method, ...(params === null ? {} : { params }) });
    },
    mcp_http_disconnect: async ({ connectionId }) => {
      peers.delete(connectionId);
      return null;
    },
  };

  await page.exposeBinding("__quilloryStubInvoke", async (source, cmd, args) => {
    // Only the app's own top frame reaches the native side.
    if (source.frame !== page.mainFrame()) return { err: "not the top frame" };
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) return { err: `Command ${cmd} not found` };
    try {
      return { ok: await handler(args ?? {}) };
    } catch (error) {
      return { err: String(error?.message ?? error) };
    }
  });
  await page.addInitScript(() => {
    if (window.top !== window) return;
    window.__QUILLORY_SHELL__ = { version: 1 };
    document.addEventListener("quillory:ipc-request", (event) => {
      const { id, cmd, args } = JSON.parse(event.detail);
      window.__quilloryStubInvoke(cmd, args).then((answer) => {
        document.dispatchEvent(new CustomEvent("quillory:ipc-response", { detail: JSON.stringify({ id, ...answer }) }));
      });
    });
  });
  return { calls };
}

/** Connects the page's client to an HTTP server and opens a connected tab for it. */
export async function openHttpTab(page, name, url) {
  await page.waitForFunction(() => typeof window.__quilloryApi === "object" && typeof window.__quilloryProjects === "function", null, {
    timeout: 15000,
  });
  return page.evaluate(
    async ({ name, url }) => {
      const key = `http://${name}`;
      await window.__quilloryApi.connectToHttpServer(name, url, {}, key);
      const store = window.__quilloryProjects.getState();
      const id = store.addTab({
        name,
        path: key,
        connectionType: "http",
        url,
        hasWidgets: false,
        widgetsPort: 0,
        mcpServerPath: "",
        lastConnected: new Date().toISOString(),
      });
      store.updateTabConnection(id, { isConnected: true });
      return key;
    },
    { name, url },
  );
}
