// @ferrowyn/core: modules of decorated classes served as one MCP server.
//
// A module lists controller classes; their methods become tools, resources
// and prompts through the decorators below. FerrowynFactory.create() walks
// the module tree, registers everything on an MCP server and listen() serves
// it over stdio. Logs go to stderr as "ZANDOR_LOG::" JSON records, never to
// stdout, which carries the protocol.
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { CallToolRequestSchema, ListPromptsRequestSchema } from "@modelcontextprotocol/sdk/types.js";
import { z } from "zod";

export { z };

const MODULE = Symbol.for("ferrowyn.module");
const METHODS = Symbol.for("ferrowyn.methods");

// ---------------------------------------------------------------- logging

function writeRecord(level, message, context, data) {
  const record = { level, message: String(message), timestamp: new Date().toISOString() };
  if (context) record.context = context;
  if (data !== undefined) record.data = data;
  let text;
  try {
    text = JSON.stringify(record);
  } catch {
    text = JSON.stringify({ ...record, data: String(data) });
  }
  process.stderr.write(`ZANDOR_LOG::${text}\n`);
}

export class Logger {
  constructor(context) {
    this.context = context;
  }
  debug(message, data) {
    writeRecord("debug", message, this.context, data);
  }
  info(message, data) {
    writeRecord("info", message, this.context, data);
  }
  warn(message, data) {
    writeRecord("warning", message, this.context, data);
  }
  error(message, data) {
    writeRecord("error", message, this.context, data);
  }
}

// --------------------------------------------------------------- context

export class ExecutionContext {
  constructor({ kind, name, args, meta, signal }) {
    this.kind = kind;
    this.name = name;
    this.args = args;
    this.meta = meta ?? {};
    const m = this.meta;
    this.auth = {
      jwtToken: typeof m.jwtToken === "string" ? m.jwtToken : undefined,
      token: typeof m.token === "string" ? m.token : undefined,
      apiKey: typeof m.apiKey === "string" ? m.apiKey : undefined,
    };
    this.signal = signal;
    this.logger = new Logger(`${kind}:${name}`);
  }
}

// ------------------------------------------------------------ credentials

const CREDENTIAL_KEYS = ["jwtToken", "token", "apiKey"];

// A caller's credentials come by two roads: the request's own _meta (most
// clients) and a _meta member of the tool's arguments (the development
// environment's). The arguments' one is taken out before the SDK checks the
// arguments against the tool's schema, so no tool sees it; its credentials
// join the request's, which win where both name one.
function withCallerCredentials(request, extra) {
  const params = request.params ?? {};
  const args = params.arguments;
  if (!args || typeof args !== "object" || Array.isArray(args) || !Object.hasOwn(args, "_meta")) return [request, extra];
  const { _meta: given, ...rest } = args;
  const meta = { ...(extra?._meta ?? {}) };
  if (given && typeof given === "object") {
    for (const key of CREDENTIAL_KEYS) if (typeof meta[key] !== "string" && typeof given[key] === "string") meta[key] = given[key];
  }
  return [{ ...request, params: { ...params, arguments: rest } }, { ...extra, _meta: meta }];
}

// The MCP server installs its tools/call handler when the first tool is
// registered; this wraps it as it is installed.
function takeCredentialsFromArguments(server) {
  const low = server.server;
  const install = low.setRequestHandler.bind(low);
  low.setRequestHandler = (schema, handler) =>
    install(schema, schema === CallToolRequestSchema ? (request, extra) => handler(...withCallerCredentials(request, extra)) : handler);
}

// ------------------------------------------------------------ decorators

function methodRecord(target, key) {
  if (!Object.prototype.hasOwnProperty.call(target, METHODS)) {
    Object.defineProperty(target, METHODS, { value: new Map(), enumerable: false });
  }
  const map = target[METHODS];
  if (!map.has(key)) map.set(key, { guards: [] });
  return map.get(key);
}

function methodDecorator(apply) {
  return (target, key, descriptor) => {
    apply(methodRecord(target, key));
    return descriptor;
  };
}

export function Module(options = {}) {
  return (cls) => {
    Object.defineProperty(cls, MODULE, { value: { ...options }, enumerable: false });
    return cls;
  };
}

export function Injectable() {
  return (cls) => cls;
}

export function ToolDecorator(options) {
  if (!options || typeof options.name !== "string" || !options.name) throw new Error("@Tool needs a name");
  return methodDecorator((r) => {
    r.tool = options;
  });
}

export function ResourceDecorator(options) {
  if (!options || typeof options.uri !== "string") throw new Error("@Resource needs a uri");
  return methodDecorator((r) => {
    r.resource = options;
  });
}

export function PromptDecorator(options) {
  if (!options || typeof options.name !== "string" || !options.name) throw new Error("@Prompt needs a name");
  return methodDecorator((r) => {
    r.prompt = options;
  });
}

export const Tool = ToolDecorator;
export const Resource = ResourceDecorator;
export const Prompt = PromptDecorator;

export function UseGuards(...guards) {
  return methodDecorator((r) => {
    r.guards.push(...guards);
  });
}

export function Cache(options = {}) {
  const ttl = Number(options.ttl ?? 60);
  return methodDecorator((r) => {
    r.cache = { ttlMs: Math.max(0, ttl) * 1000, entries: new Map() };
  });
}

function windowMs(w) {
  if (typeof w === "number") return w * 1000;
  const m = /^(\d+)\s*(ms|s|m|h)?$/.exec(String(w ?? "1m").trim());
  if (!m) return 60000;
  const n = Number(m[1]);
  return n * { ms: 1, s: 1000, m: 60000, h: 3600000 }[m[2] ?? "s"];
}

export function RateLimit(options = {}) {
  const limit = Number(options.requests ?? 100);
  const span = windowMs(options.window);
  return methodDecorator((r) => {
    r.rateLimit = { limit, span, hits: [] };
  });
}

// ------------------------------------------------------------------ OAuth

// Marks a server as protected by an OAuth authorization server. Over stdio
// the client passes its credentials in each call's _meta; the module
// records the configuration for the guards and says so in the log.
export class OAuthModule {
  static forRoot(options = {}) {
    return { module: OAuthModule, options: { ...options } };
  }
}

// ------------------------------------------------------------- bootstrap

function textResult(text) {
  return { content: [{ type: "text", text }] };
}

function toToolResult(value) {
  if (value && typeof value === "object" && Array.isArray(value.content)) return value;
  if (value === undefined || value === null) return { content: [] };
  if (typeof value === "string") return textResult(value);
  return textResult(JSON.stringify(value, null, 2));
}

function toResourceResult(value, uri, mimeType) {
  if (value && typeof value === "object" && Array.isArray(value.contents)) return value;
  const base = { uri, ...(mimeType ? { mimeType } : {}) };
  if (typeof value === "string") return { contents: [{ ...base, text: value }] };
  if (value && typeof value === "object" && value.type === "blob") return { contents: [{ ...base, blob: value.blob }] };
  if (value && typeof value === "object" && typeof value.text === "string") {
    return { contents: [{ ...base, text: value.text }] };
  }
  return { contents: [{ ...base, text: JSON.stringify(value ?? null, null, 2) }] };
}

function toPromptResult(value) {
  if (Array.isArray(value)) return { messages: value };
  if (value && typeof value === "object" && Array.isArray(value.messages)) return value;
  if (typeof value === "string") return { messages: [{ role: "user", content: { type: "text", text: value } }] };
  return { messages: [] };
}

async function guardsAllow(guards, ctx) {
  for (const g of guards) {
    const ok = typeof g === "function" ? await g(ctx) : await g.canActivate(ctx);
    if (!ok) return false;
  }
  return true;
}

function isZodObject(s) {
  return s && typeof s === "object" && typeof s.safeParse === "function" && s._def && s.shape !== undefined;
}

function collectModules(root) {
  const seen = new Set();
  const order = [];
  const visit = (entry) => {
    const cls = entry && entry.module ? entry.module : entry;
    if (!cls || seen.has(cls)) return;
    seen.add(cls);
    const m = cls[MODULE] ?? {};
    for (const child of m.imports ?? []) visit(child);
    order.push({ cls, options: m, dynamic: entry && entry.module ? entry.options ?? {} : undefined });
  };
  visit(root);
  return order;
}

export class FerrowynApplication {
  constructor(rootModule, options = {}) {
    this.options = options;
    this.logger = new Logger("app");
    this.server = new McpServer(
      { name: options.name ?? "ferrowyn-server", version: options.version ?? "1.0.0" },
      { capabilities: { logging: {} } },
    );
    takeCredentialsFromArguments(this.server);
    this.tools = [];
    this.resources = [];
    this.prompts = [];
    const modules = collectModules(rootModule);
    for (const extra of options.modules ?? []) modules.push(...collectModules(extra));
    for (const { cls, options: m, dynamic } of modules) {
      if (cls === OAuthModule) {
        this.logger.info("OAuth protection configured", dynamic);
        continue;
      }
      for (const Controller of m.controllers ?? []) this.#registerController(new Controller());
      for (const Provider of m.providers ?? []) this.#registerController(new Provider());
    }
    this.#registerBuiltIns();
    if (this.prompts.length === 0) {
      // Clients list prompts of every server; without any an empty list beats "Method not found".
      this.server.server.registerCapabilities({ prompts: {} });
      this.server.server.setRequestHandler(ListPromptsRequestSchema, () => ({ prompts: [] }));
    }
  }

  #registerController(instance) {
    for (let proto = Object.getPrototypeOf(instance); proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
      const map = Object.prototype.hasOwnProperty.call(proto, METHODS) ? proto[METHODS] : null;
      if (!map) continue;
      for (const [key, record] of map) {
        const method = instance[key].bind(instance);
        if (record.tool) this.#registerTool(record, method);
        if (record.resource) this.#registerResource(record, method);
        if (record.prompt) this.#registerPrompt(record, method);
      }
    }
  }

  #registerTool(record, method) {
    const { name, description, inputSchema } = record.tool;
    const config = { description: description ?? name };
    if (isZodObject(inputSchema)) config.inputSchema = inputSchema;
    else if (inputSchema && typeof inputSchema === "object") config.inputSchema = z.object(inputSchema);
    const run = async (args, extra) => {
      const ctx = new ExecutionContext({ kind: "tool", name, args, meta: extra?._meta, signal: extra?.signal });
      try {
        if (!(await guardsAllow(record.guards, ctx))) {
          ctx.logger.warn(`Access denied to tool ${name}`);
          return { isError: true, content: [{ type: "text", text: "Unauthorized" }] };
        }
        if (record.rateLimit) {
          const now = Date.now();
          const rl = record.rateLimit;
          rl.hits = rl.hits.filter((t) => now - t < rl.span);
          if (rl.hits.length >= rl.limit) {
            return { isError: true, content: [{ type: "text", text: "Rate limit exceeded" }] };
          }
          rl.hits.push(now);
        }
        const key = record.cache ? JSON.stringify(args ?? {}) : undefined;
        if (record.cache) {
          const hit = record.cache.entries.get(key);
          if (hit && hit.expires > Date.now()) return hit.value;
        }
        const value = toToolResult(await method(args ?? {}, ctx));
        if (record.cache) record.cache.entries.set(key, { value, expires: Date.now() + record.cache.ttlMs });
        return value;
      } catch (err) {
        ctx.logger.error(`Tool ${name} failed: ${err?.message ?? err}`);
        return { isError: true, content: [{ type: "text", text: String(err?.message ?? err) }] };
      }
    };
    this.server.registerTool(name, config, config.inputSchema ? run : (extra) => run({}, extra));
    this.tools.push(name);
  }

  #registerResource(record, method) {
    const { uri, name, description, mimeType } = record.resource;
    this.server.registerResource(name ?? uri, uri, { description, mimeType }, async (u, extra) => {
      const ctx = new ExecutionContext({ kind: "resource", name: uri, args: {}, meta: extra?._meta, signal: extra?.signal });
      if (!(await guardsAllow(record.guards, ctx))) throw new Error("Unauthorized");
      return toResourceResult(await method(ctx), u.href ?? String(u), mimeType);
    });
    this.resources.push(uri);
  }

  #registerPrompt(record, method) {
    const { name, description, arguments: argsShape } = record.prompt;
    const config = { description };
    if (argsShape && typeof argsShape === "object") config.argsSchema = argsShape;
    const run = async (args, extra) => {
      const ctx = new ExecutionContext({ kind: "prompt", name, args, meta: extra?._meta, signal: extra?.signal });
      if (!(await guardsAllow(record.guards, ctx))) throw new Error("Unauthorized");
      return toPromptResult(await method(args ?? {}, ctx));
    };
    this.server.registerPrompt(name, config, config.argsSchema ? run : (extra) => run({}, extra));
    this.prompts.push(name);
  }

  // What every framework server offers the development environment.
  #registerBuiltIns() {
    if (!this.resources.includes("health://checks")) {
      this.server.registerResource(
        "health",
        "health://checks",
        { description: "Health of the server", mimeType: "application/json" },
        async (u) => ({
          contents: [
            {
              uri: u.href,
              mimeType: "application/json",
              text: JSON.stringify({
                status: "healthy",
                checks: [
                  {
                    name: "server",
                    status: "up",
                    message: `${this.tools.length} tools, ${this.resources.length} resources, ${this.prompts.length} prompts`,
                    details: { uptimeSeconds: Math.round(process.uptime()) },
                    timestamp: new Date().toISOString(),
                  },
                ],
              }),
            },
          ],
        }),
      );
    }
    if (!this.tools.includes("get_widget_examples")) {
      const widgets = () => {
        const list = Array.isArray(this.options.widgets) ? this.options.widgets : [];
        return { widgets: list, devMode: process.env.WIDGETS_DEV_MODE === "true", devPort: process.env.WIDGETS_DEV_PORT ?? null };
      };
      this.server.registerTool("get_widget_examples", { description: "Lists the widget examples of this server" }, async () => {
        const w = widgets();
        return { ...textResult(JSON.stringify(w)), widgets: w.widgets };
      });
    }
  }

  async listen(options = {}) {
    const transport = options.transport ?? "stdio";
    if (transport !== "stdio") throw new Error(`Unsupported transport: ${transport}`);
    await this.server.connect(new StdioServerTransport());
    this.logger.info(
      `Server '${this.options.name ?? "ferrowyn-server"}' running on stdio with ${this.tools.length} tools, ${this.resources.length} resources and ${this.prompts.length} prompts`,
    );
  }

  async close() {
    await this.server.close();
  }
}

export const FerrowynFactory = {
  async create(rootModule, options = {}) {
    return new FerrowynApplication(rootModule, options);
  },
};
