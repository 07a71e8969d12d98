#!/usr/bin/env node
// Whole-program figures beside their anchors, measured in the same run:
// exec to first painted frame and to first content (on screen, from the
// framebuffer, and by the page's own paint timing), proportional memory,
// page-level stdio echo through the native command and through the page's MCP
// client (anchors: the official SDK client over the same server, a raw pipe
// echo), and tools from answer to painted list. Run under Xvfb and a session
// bus (scripts/bench does).
//
//   node bench/program.mjs                 the current build
//   QUILLORY_BENCH_COMPARE=/path/quillory  also that binary, runs interleaved
//   QUILLORY_BENCH_REPS=N                  program runs per binary (default 2)
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createRequire } from "node:module";
import { Program, repo, binary, waitFor, sleep } from "../tests/e2e/lib/program.mjs";
import { Ui } from "../tests/e2e/lib/ui.mjs";
import { pss, pssOfTree, privateOfTree } from "./lib/memory.mjs";
import { formatTable } from "./lib/figures.mjs";
import { framesOf } from "./lib/frames.mjs";
import { firstRoute } from "./lib/first-route.mjs";
import { dirname } from "node:path";

const server = join(repo, "tests/fixtures/mcp/bench-server.mjs");
const pipeEcho = join(repo, "bench/lib/pipe-echo.mjs");
const fixtures = createRequire(join(repo, "tests/fixtures/package.json"));
const reps = Number(process.env.QUILLORY_BENCH_REPS || 2);
const smoke = reps <= 1;
const BATCH = smoke ? 5 : 20;
const BATCHES = smoke ? 3 : 10;
const SIZES = [200, 64 * 1024];
const TOOLS = smoke ? 1000 : 5000;
const TOOLS_LABEL = smoke ? "1,000" : "5,000";
const LIST_CALLS = smoke ? 1 : 5;

const binaries = [["now", binary]];
if (process.env.QUILLORY_BENCH_COMPARE) binaries.unshift(["compare", process.env.QUILLORY_BENCH_COMPARE]);

// ---- anchors ---------------------------------------------------------------

async function sdkClientEcho(size, calls) {
  const { Client } = await import(fixtures.resolve("@modelcontextprotocol/sdk/client/index.js"));
  const { StdioClientTransport } = await import(fixtures.resolve("@modelcontextprotocol/sdk/client/stdio.js"));
  const client = new Client({ name: "bench", version: "1" });
  await client.connect(new StdioClientTransport({ command: process.execPath, args: [server], stderr: "ignore" }));
  const text = "x".repeat(size);
  const times = [];
  for (let i = 0; i < calls + 5; i++) {
    const t0 = process.hrtime.bigint();
    await client.callTool({ name: "echo", arguments: { text } });
    if (i >= 5) times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  await client.close();
  return times;
}

async function rawPipeEcho(size, calls) {
  const child = spawn(process.execPath, [pipeEcho], { stdio: ["pipe", "pipe", "ignore"] });
  const line = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "echo", params: { text: "x".repeat(size) } }) + "\n";
  let got = "";
  let waiter = null;
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (d) => {
    got += d;
    if (got.endsWith("\n") && waiter) {
      got = "";
      const w = waiter;
      waiter = null;
      w();
    }
  });
  const times = [];
  for (let i = 0; i < calls + 5; i++) {
    const t0 = process.hrtime.bigint();
    await new Promise((res) => {
      waiter = res;
      child.stdin.write(line);
    });
    if (i >= 5) times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  child.kill();
  return times;
}

// The server's own tools/list, straight over its pipes: what any client waits for.
async function rawServerList(count, calls) {
  const child = spawn(process.execPath, [server, "--tools", String(count)], { stdio: ["pipe", "pipe", "ignore"] });
  let buffer = "";
  let waiter = null;
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (d) => {
    buffer += d;
    const nl = buffer.indexOf("\n");
    if (nl >= 0 && waiter) {
      buffer = buffer.slice(nl + 1);
      const w = waiter;
      waiter = null;
      w();
    }
  });
  const rpc = (id, method, params) =>
    new Promise((res) => {
      waiter = res;
      child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    });
  await rpc(0, "initialize", { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "bench", version: "1" } });
  child.stdin.write(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n");
  const times = [];
  for (let i = 0; i < calls + 1; i++) {
    const t0 = process.hrtime.bigint();
    await rpc(i + 1, "tools/list", {});
    if (i >= 1) times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  child.kill();
  return times;
}

async function sdkClientList(count, calls) {
  const { Client } = await import(fixtures.resolve("@modelcontextprotocol/sdk/client/index.js"));
  const { StdioClientTransport } = await import(fixtures.resolve("@modelcontextprotocol/sdk/client/stdio.js"));
  const client = new Client({ name: "bench", version: "1" });
  await client.connect(new StdioClientTransport({ command: process.execPath, args: [server, "--tools", String(count)], stderr: "ignore" }));
  const times = [];
  for (let i = 0; i < calls + 1; i++) {
    const t0 = process.hrtime.bigint();
    await client.listTools();
    if (i >= 1) times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  await client.close();
  return times;
}

// ---- the program -------------------------------------------------------------

// Milliseconds from the program's exec to the page's first contentful paint:
// the process start from /proc (10 ms ticks) against the page's own clock.
async function startToFirstContent(p, pid) {
  const fcp = await waitFor(
    () =>
      p.exec(`const e = performance.getEntriesByName("first-contentful-paint")[0];
              return e ? performance.timeOrigin + e.startTime : null;`),
    { what: "first contentful paint", timeout: 30000 },
  );
  const { readFileSync } = await import("node:fs");
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const startTicks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const uptime = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const bootEpochMs = Date.now() - uptime * 1000;
  return fcp - (bootEpochMs + startTicks * 10);
}

// Per-call milliseconds of `calls` in batches, timed inside the page (its clock is coarse).
async function pageBatches(p, body, size) {
  const r = await p.execAsync(
    `const [size, batch, batches, done] = arguments;
     const text = "x".repeat(size);
     ${body}
     (async () => {
       for (let i = 0; i < 3; i++) await one(text);
       const out = [];
       for (let b = 0; b < batches; b++) {
         const t0 = performance.now();
         for (let i = 0; i < batch; i++) await one(text);
         out.push((performance.now() - t0) / batch);
       }
       return out;
     })().then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    [size, BATCH, BATCHES],
  );
  if (r.error) throw new Error(r.error);
  return r.value;
}

// A native command sent through the page's bridge events.
const CALL = `
  const call = (cmd, args) => new Promise((resolve, reject) => {
    const id = Math.floor(Math.random() * 1e9);
    const onReply = (e) => {
      const r = JSON.parse(e.detail);
      if (r.id !== id) return;
      document.removeEventListener("quillory:ipc-response", onReply);
      "err" in r ? reject(new Error(r.err)) : resolve(r.ok);
    };
    document.addEventListener("quillory:ipc-response", onReply);
    document.dispatchEvent(new CustomEvent("quillory:ipc-request", { detail: JSON.stringify({ id, cmd, args }) }));
  });`;

const NATIVE_ONE = `${CALL}
  const one = (t) => call("mcp_send_message", { connectionId: window.__benchConnection, method: "tools/call",
                                                params: { name: "echo", arguments: { text: t } } });`;

// The bridge's own floor: WebKit's message round trip with a command that does no work.
const EMPTY_ONE = `${CALL}
  const one = () => call("get_app_version", {});`;

const CLIENT_ONE = `const one = (t) => window.__quilloryApi.callTool("echo", { text: t });`;

async function connectNative(p) {
  const connected = await p.invoke("mcp_connect_stdio", { name: "bench", command: process.execPath, args: [server] });
  if (connected.err) throw new Error(connected.err);
  const id = connected.ok;
  await p.invoke("mcp_send_message", {
    connectionId: id,
    method: "initialize",
    params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "bench", version: "1" } },
  });
  await p.invoke("mcp_send_message", { connectionId: id, method: "notifications/initialized" });
  await p.exec(`window.__benchConnection = arguments[0];`, [id]);
}

async function connectClient(p, args) {
  const r = await p.execAsync(
    `const [node, args, done] = arguments;
     (async () => {
       const key = "stdio://bench";
       await window.__quilloryApi.connectToStdioServer("bench", node, args, {}, key);
       const store = window.__quilloryProjects.getState();
       const id = store.addTab({ name: "bench", path: key, connectionType: "stdio", command: node, args,
                                 hasWidgets: false, widgetsPort: 0, mcpServerPath: "", lastConnected: new Date().toISOString() });
       store.updateTabConnection(id, { isConnected: true });
     })().then(() => done({}), (e) => done({ error: String(e && e.message || e) }));`,
    [process.execPath, args],
  );
  if (r.error) throw new Error(r.error);
}

// Until the canvas has listed the tools and every request has its answer.
const trafficCount = (p) => p.exec(`return window.__quilloryTraffic.getState().entries.length;`);

async function listsSettled(p, since = 0) {
  await waitFor(
    () =>
      p.exec(
        `const e = window.__quilloryTraffic.getState().entries;
         const n = (d) => e.filter((x) => x.direction === d).length;
         return e.slice(arguments[0]).some((x) => x.method === "tools/list" && x.direction === "response") && n("request") === n("response");`,
        [since],
      ),
    { what: "the canvas's lists", timeout: 120000 },
  );
}

// A click on Tools, already connected: when the tools/list request leaves the
// page, when its answer is back in the traffic log, and the first frame after
// the first row is in the document (all from the click).
async function toolsShown(p) {
  const r = await p.execAsync(
    `const [done] = arguments;
     const marks = {};
     const unsub = window.__quilloryTraffic.subscribe((s) => {
       const last = s.entries[s.entries.length - 1];
       // The latest exchange counts: the canvas may have listed the tools once already.
       if (last && last.method === "tools/list") marks[last.direction] = performance.now();
     });
     const t0 = performance.now();
     document.querySelector('nav a[href^="/tools"]').click();
     const poll = () => {
       if (marks.response !== undefined && document.querySelector('[data-tool="tool_00001"]')) {
         requestAnimationFrame(() => setTimeout(() => { unsub(); const painted = performance.now(); done({ value: {
           request: marks.request - t0, exchange: marks.response - marks.request, painted: painted - t0,
           answerToPainted: painted - marks.response, nodes: document.getElementsByTagName("*").length } }); }, 0));
       } else requestAnimationFrame(poll);
     };
     poll();`,
    [],
  );
  return r.value;
}

async function programRun(bin, figures) {
  const add = (name, v) => (figures[name] ||= []).push(...[].concat(v));
  // On screen, read from the framebuffer: the program alone, no WebDriver.
  const frames = await framesOf(bin, process.env);
  add("exec to first painted frame, on screen (ms)", frames.painted);
  add("exec to first frame with content, on screen (ms)", frames.content);
  const p = await new Program({ env: { QUILLORY_BIN: bin } }).start();
  try {
    // Batches of large echoes on a loaded machine outlast WebDriver's default 30 s.
    await p.cmd("POST", "/timeouts", { script: 600000 });
    const pid = Number(await waitFor(() => findProgramPid(p.driver.pid), { what: "the program's pid" }));
    add("exec to first contentful paint, page's timing (ms)", await startToFirstContent(p, pid));
    await waitFor(() => p.exec("return typeof window.__quilloryApi === 'object'"), { what: "the automation globals" });
    // The splash's fade repaints the whole window: figures start once it has ended.
    await new Ui(p).splashGone();
    await sleep(smoke ? 500 : 3000);
    add("PSS idle (MiB)", pssOfTree(pid));
    const idlePrivate = privateOfTree(pid);

    add("bridge round trip, empty command (ms)", await pageBatches(p, EMPTY_ONE, 0));
    await connectNative(p);
    for (const size of SIZES) add(`stdio echo ${label(size)}, native command (ms)`, await pageBatches(p, NATIVE_ONE, size));

    await connectClient(p, [server, "--tools", String(TOOLS)]);
    // The canvas lists the tools once on connecting; a user's click comes after it has, and after the
    // frame's screens have loaded in the background once the page was idle.
    await listsSettled(p);
    await sleep(smoke ? 500 : 2000);
    const shown = await toolsShown(p);
    add(`Tools click to first tool shown, ${TOOLS_LABEL} tools (ms)`, shown.painted);
    add("  of it: click to tools/list sent (ms)", shown.request);
    add("  of it: tools/list exchange, page to page (ms)", shown.exchange);
    add("  of it: answer to painted (ms)", shown.answerToPainted);
    add(`${TOOLS_LABEL} tools, DOM elements`, shown.nodes);
    await sleep(smoke ? 300 : 1500);
    add(`PSS one server, ${TOOLS_LABEL} tools listed (MiB)`, pssOfTree(pid));
    add("private memory growth over idle, tools listed (MiB)", privateOfTree(pid) - idlePrivate);
    add("PSS web process, tools listed (MiB)", pssOfTree(pid, "WebKitWebProces"));
    // Back and forth as a user goes: each visit lists the tools again (the canvas and the Tools screen).
    // (The smoke run goes once, to keep the road working and the run short.)
    for (let i = 0; i < (smoke ? 1 : 2); i++) {
      const since = await trafficCount(p);
      await p.exec(`document.querySelector('a[href="/"]').click();`);
      await listsSettled(p, since);
      await toolsShown(p);
    }
    await sleep(smoke ? 300 : 1500);
    add("private memory growth over idle, after two more visits (MiB)", privateOfTree(pid) - idlePrivate);
    for (const size of SIZES) add(`stdio echo ${label(size)}, page MCP client (ms)`, await pageBatches(p, CLIENT_ONE, size));
  } finally {
    await p.close().catch(() => {});
    await p.stop();
  }
}

function findProgramPid(ancestor) {
  return pss.descendants(ancestor).find((pid) => pss.comm(pid) === "quillory");
}

const label = (size) => (size >= 1024 ? `${size / 1024} KiB` : `${size} B`);

// The anchors over the same server, measured between the program's runs so
// that load on the machine falls on them and on the program alike.
const anchors = {};
const addAnchor = (row, name, values) => {
  const list = (anchors[row] ||= []);
  const found = list.find((a) => a.name === name);
  if (found) found.values.push(...values);
  else list.push({ name, values: [...values] });
};
async function anchorRun() {
  const listRow = "  of it: tools/list exchange, page to page (ms)";
  addAnchor(listRow, "SDK client, whole listTools", await sdkClientList(TOOLS, LIST_CALLS));
  addAnchor(listRow, "the server alone, over its pipes", await rawServerList(TOOLS, LIST_CALLS));
  const calls = Math.ceil((BATCH * BATCHES) / reps);
  for (const size of SIZES) {
    const sdk = await sdkClientEcho(size, calls);
    addAnchor(`stdio echo ${label(size)}, native command (ms)`, "SDK client, whole call", sdk);
    addAnchor(`stdio echo ${label(size)}, native command (ms)`, "raw pipe echo", await rawPipeEcho(size, calls));
    addAnchor(`stdio echo ${label(size)}, page MCP client (ms)`, "SDK client, whole call", sdk);
  }
}

const results = Object.fromEntries(binaries.map(([name]) => [name, {}]));
// A run that dies (an older build's crash, say) is named and the others go on;
// its figures up to that point count. The current build failing fails the suite.
let failed = false;
for (let r = 0; r < reps; r++) {
  for (const [name, bin] of binaries) {
    try {
      await programRun(bin, results[name]);
    } catch (e) {
      console.error(`bench: run ${r + 1} of "${name}" failed: ${e.message}`);
      if (name === "now") failed = true;
    }
  }
  await anchorRun();
}

// The first route of each binary's own export (beside the binary's build folder), once each.
for (const [name, bin] of binaries) {
  const route = await firstRoute(join(dirname(dirname(bin)), "web/out")).catch((e) => {
    console.error(`bench: first route of "${name}" failed: ${e.message}`);
    return null;
  });
  if (!route) continue;
  (results[name]["first route: requests"] ||= []).push(route.requests);
  (results[name]["first route: KiB"] ||= []).push(route.kib);
}

// The goals each figure is read against (on a quiet 8-core machine).
const targets = {
  "exec to first frame with content, on screen (ms)": "<= 1000",
  "PSS idle (MiB)": "<= 300",
  [`Tools click to first tool shown, ${TOOLS_LABEL} tools (ms)`]: "<= 300",
  "  of it: answer to painted (ms)": "<= 500",
  "private memory growth over idle, tools listed (MiB)": "<= 50",
  "private memory growth over idle, after two more visits (MiB)": "<= 50",
  [`PSS one server, ${TOOLS_LABEL} tools listed (MiB)`]: "<= 330",
  "first route: requests": "<= 20",
  "first route: KiB": "<= 700",
  "stdio echo 200 B, native command (ms)": "<= 1.0",
  "stdio echo 64 KiB, native command (ms)": "<= 2.5",
};

console.log(formatTable(results, anchors, binaries.map(([n]) => n), targets));
process.exit(failed ? 1 : 0);
