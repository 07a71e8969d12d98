// Real API documents through the whole road a new user takes: the page's
// import, the spec wizard's default choices and the native generation
// pipeline, then the compiler's verdict inside the run, the project started
// as a stdio MCP server and listed with the official SDK client, and a
// sample of its tools called against a capture server on 127.0.0.1 that
// checks each request: method, filled path, no body on GET/HEAD, body and
// Content-Type as the document declares them, every header, query and cookie
// input given (no input offered that the request sets itself), and the API
// key under the document's own name, as it is. Every base-URL
// variable names the capture server, so each request that reached it went
// where its module's setting points; one tool is also called with the
// variables on a refused port, and its error must name its method and URL.
// "Response Caching" is ticked, and "API Key" chosen where the document has a
// key scheme: a repeated write reaches the server twice, a repeated read once.
//
// CI runs a subset (SUBSET below); QUILLORY_CORPUS=all runs every document
// of @readme/oas-examples (2.0, 3.0 and 3.1, JSON and YAML) and our own
// documents in tests/fixtures/corpus (Postman collections among them).
// QUILLORY_CORPUS_JOBS sets how many documents run at once (default 2),
// QUILLORY_CORPUS_CALLS how many tools each document calls (default 6);
// node's --test-name-pattern picks documents by path. Needs
// build/tests/native/generate_spec_driver.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { register } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const fixtures = join(repo, "tests/fixtures");
const examples = join(fixtures, "node_modules/@readme/oas-examples");
const driver = join(process.env.QUILLORY_BUILD_DIR ?? join(repo, "build"), "tests/native/generate_spec_driver");
const tsx = join(fixtures, "tsx-stand-in/tsx.mjs");
const sdk = (p) => pathToFileURL(join(fixtures, "node_modules/@modelcontextprotocol/sdk/dist/esm", p)).href;

register(pathToFileURL(join(here, "ts-hooks.mjs")).href, import.meta.url);
const { parseApiSpec } = await import(pathToFileURL(join(repo, "web/clients/spec-import/parse.ts")).href);
const { parseBody } = await import(pathToFileURL(join(repo, "web/clients/spec-import/body.ts")).href);
const wizard = await import(pathToFileURL(join(repo, "web/screens/spec-import/wizard-model.ts")).href);
const { Client } = await import(sdk("client/index.js"));
const { StdioClientTransport } = await import(sdk("client/stdio.js"));

const SUBSET = [
  "2.0/json/petstore.json",
  "2.0/yaml/petstore-expanded.yaml",
  "3.0/json/form-data.json",
  "3.0/json/server-variables.json",
  "3.0/yaml/parameters-common.yaml",
  "3.0/json/parameters-cookies.json",
  "3.0/yaml/file-uploads.yaml",
  "3.1/yaml/train-travel.yaml",
  "3.1/json/security.json",
  "own/vaults.postman_collection.json",
  "own/notes.postman_collection.json",
  "own/shipments.postman_collection.json",
  "own/echo.postman_collection.json",
  "own/cluster.openapi.json",
  "own/shop-keys.openapi.json",
  "own/bearer-notes.openapi.json",
];
const CALLS_PER_DOCUMENT = Number(process.env.QUILLORY_CORPUS_CALLS ?? 6);

function allDocuments() {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.(json|ya?ml)$/.test(entry.name)) out.push(relative(examples, full));
    }
  };
  for (const version of ["2.0", "3.0", "3.1"]) walk(join(examples, version));
  for (const name of readdirSync(join(fixtures, "corpus")).sort()) out.push(`own/${name}`);
  return out;
}

const documents = process.env.QUILLORY_CORPUS === "all" ? allDocuments() : SUBSET;
const filePath = (doc) => (doc.startsWith("own/") ? join(fixtures, "corpus", doc.slice(4)) : join(examples, doc));

// What the whole run did, printed at its end.
const totals = {
  documents: 0,
  imported: 0,
  generated: 0,
  typeChecked: 0,
  started: 0,
  tools: 0,
  called: 0,
  headers: 0,
  queries: 0,
  cookies: 0,
  keys: 0,
  repeatedWrites: 0,
  cachedReads: 0,
  refused: 0,
};

// --- the capture server: every request, by the document's own prefix ---
const captured = new Map();
let origin = "";
const capture = createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const url = new URL(req.url, "http://capture");
    const prefix = url.pathname.split("/")[1] ?? "";
    const list = captured.get(prefix) ?? [];
    list.push({ method: req.method, url, type: req.headers["content-type"] ?? null, headers: req.headers, body: Buffer.concat(chunks).toString("utf8") });
    captured.set(prefix, list);
    res.writeHead(200, { "content-type": "application/json" });
    res.end(req.method === "HEAD" ? undefined : '{"captured":true}');
  });
});

let work = "";
let fakeBin = "";
before(async () => {
  assert.ok(existsSync(driver), `${driver} is missing: build the native targets first`);
  await new Promise((r) => capture.listen(0, "127.0.0.1", r));
  origin = `http://127.0.0.1:${capture.address().port}`;
  work = mkdtempSync(join(tmpdir(), "quillory-corpus-"));
  // One node_modules for every generated project.
  const nm = join(work, "node_modules");
  mkdirSync(join(nm, "@ferrowyn"), { recursive: true });
  mkdirSync(join(nm, "@types"), { recursive: true });
  symlinkSync(join(repo, "stand-ins/ferrowyn-core"), join(nm, "@ferrowyn/core"));
  symlinkSync(join(fixtures, "node_modules/@types/node"), join(nm, "@types/node"));
  symlinkSync(join(fixtures, "node_modules/typescript"), join(nm, "typescript"));
  fakeBin = join(work, "bin");
  mkdirSync(fakeBin);
  copyFileSync(join(here, "fake-bin-npx.sh"), join(fakeBin, "npx"));
  chmodSync(join(fakeBin, "npx"), 0o755);
});
after(() => {
  console.log(`corpus totals: ${JSON.stringify(totals)}`);
  capture.close();
  if (work && !process.env.QUILLORY_CORPUS_KEEP) rmSync(work, { recursive: true, force: true });
});

function runDriver(configFile) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(driver, [configFile], {
      env: {
        ...process.env,
        PATH: `${fakeBin}:${process.env.PATH}`,
        CORPUS_NODE_MODULES: join(work, "node_modules"),
        CORPUS_CLI: join(repo, "stand-ins/ferrowyn-cli/bin/ferrowyn.js"),
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), 240_000);
    child.on("error", reject);
    child.on("close", (status) => {
      clearTimeout(timer);
      const lines = out.split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
      const last = out.trim().split("\n").pop() ?? "";
      resolveRun({ status, lines, last, err });
    });
  });
}

// Names of the tool fields, as the generator makes them.
const sanitize = (name) => {
  const s = name.replace(/[^\p{L}\p{N}]/gu, "_");
  return /^\p{N}/u.test(s) ? `_${s}` : s;
};

// Headers the HTTP client owns, names no header or cookie can have, places no
// request has, and what the request sets itself (Authorization, the key's own
// place when a key is sent): the generated tool offers no input for them.
const MANAGED_HEADERS = new Set(["content-type", "content-length", "host", "connection", "transfer-encoding", "keep-alive", "upgrade", "expect", "te", "trailer", "proxy-connection"]);
const isToken = (name) => /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/.test(name);
const atKeyPlace = (p, key) => key !== undefined && p.in === key.in && (p.in === "header" ? p.name.toLowerCase() === key.name.toLowerCase() : p.name === key.name);
const offered = (p, key) =>
  atKeyPlace(p, key)
    ? false
    : p.in === "header"
      ? isToken(p.name) && !MANAGED_HEADERS.has(p.name.toLowerCase()) && p.name.toLowerCase() !== "authorization"
      : p.in === "cookie"
        ? isToken(p.name)
        : p.in === "path" || p.in === "query";

/** Parameters merged by name and place, the later (the operation's) winning. */
function mergedParameters(api) {
  const byKey = new Map();
  for (const p of api.parameters) byKey.set(`${p.in}\u0000${p.name}`, p);
  return [...byKey.values()];
}

/** "{name}" placeholders of a path, in order ("${...}" is text). */
function placeholders(path) {
  const names = [];
  for (const m of path.matchAll(/(\$?)\{([^{}]*)\}/g)) if (!m[1] && m[2] !== "" && !names.includes(m[2])) names.push(m[2]);
  return names;
}

/**
 * The tool's inputs: each offered parameter, then a path field for every
 * placeholder no parameter declares, each with its field name, unique within
 * the tool ("body" kept for the body).
 */
function fieldsOf(api, key) {
  const taken = api.requestBody ? ["body"] : [];
  const merged = mergedParameters({ parameters: api.parameters.filter((p) => offered(p, key)) });
  for (const name of placeholders(api.path))
    if (!merged.some((p) => p.in === "path" && p.name === name)) merged.push({ name, in: "path", required: true, type: "string" });
  return merged.map((p) => {
    const base = sanitize(p.name) || "param";
    let field = base;
    for (let n = 2; taken.includes(field); n++) field = `${base}_${n}`;
    taken.push(field);
    return { p, field };
  });
}

/** Where the document takes its key for an operation: its own scheme, the global one, the first it defines, else X-API-Key. */
function keyPlace(api, spec) {
  const place = (a) => (a && (a.type === "api-key" || a.type === "apiKey") && typeof a.name === "string" && isToken(a.name) ? { name: a.name, in: a.in === "query" || a.in === "cookie" ? a.in : "header" } : undefined);
  const schemes = Object.keys(spec.securitySchemes ?? {}).sort().map((id) => spec.securitySchemes[id]);
  return place(api.auth) ?? place(spec.globalAuth) ?? schemes.map(place).find(Boolean) ?? { name: "X-API-Key", in: "header" };
}

/** Whether the document has a key scheme anywhere: a user of it picks "API Key". */
function usesKeys(spec) {
  const isKey = (a) => a?.type === "api-key" || a?.type === "apiKey";
  return isKey(spec.globalAuth) || Object.values(spec.securitySchemes ?? {}).some(isKey) || spec.collections.some((c) => c.apis.some((a) => isKey(a.auth)));
}

function sampleValue(schema, index) {
  const type = Array.isArray(schema?.type) ? schema.type.find((t) => t !== "null") : schema?.type;
  if (type === "number" || type === "integer") return 7;
  if (type === "boolean") return true;
  if (type === "array") return ["a"];
  if (type === "object") return {};
  return `v${index}`;
}

function bodyValue(schema) {
  const type = Array.isArray(schema?.type) ? schema.type.find((t) => t !== "null") : schema?.type;
  if (type === "string") return "corpus text";
  if (type === "array") return ["corpus"];
  if (type === "number" || type === "integer") return 3;
  if (type === "boolean") return true;
  return { corpus: "value" };
}

/** Tool name -> method and path, from the generated tools files' log lines. */
function toolsOf(projectDir) {
  const modules = join(projectDir, "src/modules");
  const map = new Map();
  for (const dir of readdirSync(modules)) {
    for (const file of readdirSync(join(modules, dir)).filter((f) => f.endsWith(".tools.ts"))) {
      const text = readFileSync(join(modules, dir, file), "utf8");
      for (const m of text.matchAll(/ctx\.logger\.info\('((?:[^'\\]|\\.)*) ((?:[^'\\]|\\.)*)', \{ path: '((?:[^'\\]|\\.)*)' \}\);/g)) {
        const un = (s) => s.replace(/\\(.)/g, "$1");
        map.set(un(m[2]), { method: un(m[1]), path: un(m[3]) });
      }
    }
  }
  return map;
}

const paramText = (value) => (Array.isArray(value) ? value.map(paramText).join(",") : value !== null && typeof value === "object" ? JSON.stringify(value) : String(value));
/** A cookie's value as it arrived, undecoded: a server need not decode cookies. */
function cookieValue(header, name) {
  for (const pair of (header ?? "").split("; ")) {
    const at = pair.indexOf("=");
    if (pair.slice(0, at) === name) return pair.slice(at + 1);
  }
  return undefined;
}

/** Arguments for a call: every input the tool offers, and a body where one is declared. */
function argumentsFor(tool, api, source, key) {
  const props = tool.inputSchema?.properties ?? {};
  const args = {};
  let n = 0;
  for (const { field } of fieldsOf(api, key)) if (props[field]) args[field] = sampleValue(props[field], n++);
  // A body is passed on GET and HEAD too: it must not be sent.
  if (props.body) args.body = bodyValue(api.requestBody?.schema && source !== "postman" ? api.requestBody.schema : props.body);
  return args;
}

// What the generated guard asks of a call; with API_KEY set, the key must be
// that one, and it is the key the API receives. A base64 key's "+", "/" and
// "=" must arrive as they are, in a cookie too.
const KEY = "corpus+key/base64==";
const BEARER = "corpus-bearer";
const signedIn = { token: "corpus-token", apiKey: KEY };
/** The credentials by both roads a client has: the page puts them in the arguments, other clients in the request. */
const signedInCall = (name, args, index) => (index % 2 === 0 ? { name, arguments: { ...args, _meta: signedIn } } : { name, arguments: args, _meta: signedIn });

/** A closed port on 127.0.0.1: connecting to it is refused. */
async function refusedPort() {
  const probe = createServer();
  await new Promise((r) => probe.listen(0, "127.0.0.1", r));
  const { port } = probe.address();
  await new Promise((r) => probe.close(r));
  return port;
}

async function waitFor(fn, what, ms = 15_000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** A few tools of different kinds: with a body, with path values, each method. */
function sample(apis) {
  const picked = [];
  const add = (api) => api && !picked.includes(api) && picked.push(api);
  add(apis.find((a) => a.api.requestBody && !["GET", "HEAD"].includes(a.api.method)));
  add(apis.find((a) => a.api.requestBody && ["GET", "HEAD"].includes(a.api.method)));
  add(apis.find((a) => /x-www-form-urlencoded|multipart/.test(a.api.requestBody?.contentType ?? "")));
  add(apis.find((a) => a.api.path.includes("{")));
  for (const method of ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"]) add(apis.find((a) => a.api.method === method));
  for (const a of apis) add(a);
  return picked.slice(0, CALLS_PER_DOCUMENT);
}

async function checkDocument(doc, index) {
  const prefix = `cap${index}`;
  let text = readFileSync(filePath(doc), "utf8");
  text = text.replaceAll("CAPTURE_ORIGIN", `${origin}/${prefix}`);
  totals.documents++;
  const spec = parseApiSpec(parseBody(text, /\.ya?ml$/.test(doc)), doc.split("/").pop());
  totals.imported++;
  const selection = wizard.allApiIds(spec);
  if (selection.length === 0) return { skipped: "no operations" };

  const parent = join(work, String(index));
  const initial = wizard.initialFeatures(spec);
  const features = { ...initial, caching: true, auth: initial.auth === "none" && usesKeys(spec) ? "api-key" : initial.auth };
  // Where an operation's request carries the key, when the project sends one.
  const keyOf = (api) => (features.auth === "api-key" ? keyPlace(api, spec) : undefined);
  const config = wizard.generationConfig({
    spec,
    selection,
    name: wizard.initialProjectName(spec.title),
    author: "",
    description: spec.description ?? "",
    folder: parent,
    features,
  });
  const configFile = join(work, `${index}.json`);
  writeFileSync(configFile, JSON.stringify(config));
  const run = await runDriver(configFile);
  const shown = run.lines.map((l) => `${l.stream_type}: ${l.line}`).join("\n");
  assert.equal(run.status, 0, `generation failed: ${run.last}\n${shown}\n${run.err.slice(-2000)}`);
  totals.generated++;
  const typeErrors = run.lines.filter((l) => l.stream_type === "warn");
  assert.deepEqual(typeErrors, [], `warnings during generation:\n${shown}`);
  assert.ok(run.lines.some((l) => l.line === "✓ Type verification passed"), shown);
  totals.typeChecked++;
  const projectDir = JSON.parse(run.last.slice("RESULT ".length)).project_path;

  // Every variable the example environment file names points at the capture
  // server; a second server of the same project has them on a refused port.
  // The upstream credentials are set for the authentication the project has.
  const variables = [...readFileSync(join(projectDir, ".env.example"), "utf8").matchAll(/^([^#=\s]+_BASE_URL)=/gmu)].map((m) => m[1]);
  const refused = `http://127.0.0.1:${await refusedPort()}`;
  const start = (base) => {
    const env = { ...process.env };
    delete env.API_KEY;
    delete env.API_BEARER_TOKEN;
    if (features.auth === "api-key") env.API_KEY = KEY;
    if (features.auth === "bearer") env.API_BEARER_TOKEN = BEARER;
    for (const v of variables) env[v] = base;
    const transport = new StdioClientTransport({ command: process.execPath, args: [tsx, "src/index.ts"], cwd: projectDir, env, stderr: "pipe" });
    const started = { client: new Client({ name: "quillory-corpus", version: "1.0.0" }), stderr: "" };
    transport.stderr?.on("data", (d) => (started.stderr += d));
    return { started, connected: started.client.connect(transport) };
  };
  const main = start(`${origin}/${prefix}`);
  const offline = start(`${refused}/${prefix}`);
  const { client } = main.started;
  try {
    await Promise.all([main.connected, offline.connected]);
    totals.started++;
    // The framework's own "get_widget_examples" stands beside the generated tools.
    const tools = (await client.listTools()).tools.filter((t) => t.name !== "get_widget_examples");
    const generated = toolsOf(projectDir);
    const names = tools.map((t) => t.name);
    assert.equal(new Set(names).size, names.length, "tool names repeat");
    for (const n of names) assert.ok(n.length <= 64, `tool name over 64 characters: ${n}`);
    assert.deepEqual([...names].sort(), [...generated.keys()].sort(), "listed tools differ from the generated ones");
    for (const n of names) assert.match(n, /^[A-Za-z0-9_-]+$/, `tool name outside [A-Za-z0-9_-]: ${n}`);
    totals.tools += names.length;

    // Each listed tool back to its operation, by method and path.
    const apis = spec.collections.flatMap((c) => c.apis);
    const callable = [];
    for (const tool of tools) {
      const g = generated.get(tool.name);
      const api = apis.find((a) => a.method === g.method && a.path === g.path);
      if (!api) continue;
      const own = api.baseUrl !== spec.baseUrl && /^https?:\/\//i.test(api.baseUrl);
      if (own && !api.baseUrl.startsWith(origin)) continue; // its own server elsewhere: not ours to call
      callable.push({ tool, api, own });
    }
    // A collection whose requests have their own addresses still moves with its setting.
    if (spec.source === "postman" && apis.length > 0) assert.ok(callable.some((c) => !c.own), "no request follows the module's base URL");
    // Every input a tool offers stands for a parameter or the body; none is
    // one the request could not send or would set itself.
    for (const { tool, api } of callable) {
      const fields = fieldsOf(api, keyOf(api)).map((f) => f.field);
      for (const property of Object.keys(tool.inputSchema?.properties ?? {}))
        assert.ok(property === "body" || fields.includes(property), `${tool.name} (${api.method} ${api.path}): input ${property} is no parameter the request sends`);
    }
    let calls = 0;
    const picked = sample(callable);
    const count = () => (captured.get(prefix) ?? []).length;
    const call = async (tool, args, index) => {
      const result = await client.callTool(signedInCall(tool.name, args, index));
      assert.ok(!result.isError, `${tool.name} with ${JSON.stringify(args)} failed: ${JSON.stringify(result.content)}\n${main.started.stderr.slice(-1500)}`);
    };
    for (const [index, { tool, api, own }] of picked.entries()) {
      const key = keyOf(api);
      const args = argumentsFor(tool, api, spec.source, key);
      const what = `${tool.name} (${api.method} ${api.path}) with ${JSON.stringify(args)}`;
      const before = count();
      await call(tool, args, index);
      const request = await waitFor(() => (captured.get(prefix) ?? [])[before], `the request of ${what}`);
      calls++;

      // The key under the document's own name, as it is.
      if (key) {
        const arrived = key.in === "query" ? request.url.searchParams.get(key.name) : key.in === "cookie" ? cookieValue(request.headers.cookie, key.name) : request.headers[key.name.toLowerCase()];
        assert.equal(arrived, KEY, `${what}: the key in ${key.in} ${key.name}`);
        totals.keys++;
      }
      if (features.auth === "bearer") assert.equal(request.headers.authorization, `Bearer ${BEARER}`, `${what}: bearer token`);

      // Every input given arrives; a Cookie header given whole joins the cookies.
      for (const { p, field } of fieldsOf(api, key)) {
        const value = args[field];
        if (value === undefined || p.in === "path") continue;
        if (p.in === "header" && p.name.toLowerCase() === "cookie") {
          assert.ok((request.headers.cookie ?? "").split("; ").includes(paramText(value)), `${what}: header ${p.name} in ${request.headers.cookie}`);
          totals.headers++;
        } else if (p.in === "header") {
          assert.equal(request.headers[p.name.toLowerCase()], paramText(value), `${what}: header ${p.name}`);
          totals.headers++;
        } else if (p.in === "query") {
          assert.equal(request.url.searchParams.get(p.name), paramText(value), `${what}: query ${p.name} in ${request.url}`);
          totals.queries++;
        } else if (p.in === "cookie") {
          assert.equal(cookieValue(request.headers.cookie, p.name), paramText(value), `${what}: cookie ${p.name} in ${request.headers.cookie}`);
          totals.cookies++;
        }
      }

      assert.equal(request.method, api.method.toUpperCase(), what);
      const base = own ? new URL(api.baseUrl).pathname.replace(/\/+$/, "") : `/${prefix}`;
      let path = api.path;
      for (const { p, field } of fieldsOf(api, key).filter((f) => f.p.in === "path")) {
        const value = args[field] ?? p.default;
        if (value !== undefined) path = path.replaceAll(`{${p.name}}`, encodeURIComponent(String(value)));
      }
      const expected = new URL(`${base}/${path.replace(/^\/+/, "")}`, "http://x").pathname;
      assert.equal(decodeURIComponent(request.url.pathname), decodeURIComponent(expected), `${what}: path`);

      const sendsBody = api.requestBody && !["GET", "HEAD"].includes(api.method.toUpperCase());
      if (!sendsBody) {
        assert.equal(request.body, "", `${what}: a body was sent`);
        assert.equal(request.type, null, `${what}: Content-Type without a body`);
        continue;
      }
      const declared = api.requestBody.contentType;
      const wanted = declared.includes("*") || declared === "" ? "application/json" : declared;
      if (/^multipart\//i.test(wanted)) {
        assert.match(request.type ?? "", /^multipart\/form-data; boundary=/, `${what}: Content-Type`);
        for (const key of Object.keys(args.body)) assert.ok(request.body.includes(`name="${key}"`), `${what}: form field ${key}`);
      } else {
        assert.equal(request.type, wanted, `${what}: Content-Type`);
        if (/x-www-form-urlencoded/i.test(wanted))
          assert.deepEqual(Object.fromEntries(new URLSearchParams(request.body)), Object.fromEntries(Object.entries(args.body).map(([k, v]) => [k, typeof v === "string" ? v : JSON.stringify(v)])), `${what}: form body`);
        else if (/json/i.test(wanted) || typeof args.body !== "string") assert.deepEqual(JSON.parse(request.body), args.body, `${what}: body`);
        else assert.equal(request.body, args.body, `${what}: body`);
      }
    }
    totals.called += calls;

    // With caching ticked a repeated write still reaches the API, and a repeated read is answered once.
    const repeated = async (method) => {
      const found = callable.find((c) => !c.own && c.api.method.toUpperCase() === method);
      if (!found) return undefined;
      const args = argumentsFor(found.tool, found.api, spec.source, keyOf(found.api));
      await call(found.tool, args, 0);
      const first = count();
      await call(found.tool, args, 1);
      return { found, first };
    };
    const write = await repeated("POST");
    if (write) {
      await waitFor(() => count() === write.first + 1, `the second ${write.found.tool.name} reaching the server`);
      totals.repeatedWrites++;
    }
    const read = await repeated("GET");
    if (read) {
      assert.equal(count(), read.first, `the second ${read.found.tool.name} was not answered from the cache`);
      totals.cachedReads++;
    }

    // The same call with nowhere to go: an error result naming the request.
    const first = picked.find((c) => !c.own);
    if (first) {
      const result = await offline.started.client.callTool(signedInCall(first.tool.name, argumentsFor(first.tool, first.api, spec.source, keyOf(first.api)), 0));
      const message = result.content?.[0]?.text ?? "";
      const literal = (t) => t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      assert.ok(result.isError, `${first.tool.name} on a refused port: ${JSON.stringify(result.content)}`);
      assert.match(message, new RegExp(`^${literal(first.api.method.toUpperCase())} ${literal(`${refused}/${prefix}/`)}\\S* failed: ECONNREFUSED$`), `${first.tool.name} on a refused port`);
      totals.refused++;
    }
    return { tools: tools.length, calls };
  } finally {
    await Promise.all([client.close().catch(() => {}), offline.started.client.close().catch(() => {})]);
  }
}

describe("generated servers for real API documents", { concurrency: Number(process.env.QUILLORY_CORPUS_JOBS ?? 2) }, () => {
  documents.forEach((doc, index) => {
    test(doc, { timeout: 300_000 }, async (t) => {
      const outcome = await checkDocument(doc, index);
      if (outcome.skipped) t.skip(outcome.skipped);
      else t.diagnostic(`${outcome.tools} tools, ${outcome.calls} calls checked`);
    });
  });
});
