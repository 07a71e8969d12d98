#!/usr/bin/env node
// A long session: ten stdio servers in tabs, the page's MCP client calling
// them in turn about twice a second, each call answered and logged by its
// server as three lines on standard error (as most servers log what they
// handle), with the Logs screen open, which shows both the server lines and
// the traffic. The figures are the web process's memory (resident, from
// /proc) at the start of the calls and after 1, 5 and 60 minutes of them, and
// the program's own process beside it. Run under Xvfb and a session bus
// (scripts/bench does).
//
//   node bench/long-session.mjs                     five minutes of calls
//   QUILLORY_BENCH_LONG_MINUTES=60 ...              an hour
//   QUILLORY_BENCH_REPS=1                           a smoke run: one minute
//   QUILLORY_BENCH_COMPARE=/path/quillory           that binary too, one run after the other
import { join } from "node:path";
import { readFileSync } from "node:fs";
import { Program, repo, binary, sleep } from "../tests/e2e/lib/program.mjs";
import { Ui } from "../tests/e2e/lib/ui.mjs";
import { pss, privateOfTree } from "./lib/memory.mjs";
import { formatTable, summary } from "./lib/figures.mjs";

const smoke = Number(process.env.QUILLORY_BENCH_REPS || 0) === 1;
const MINUTES = Number(process.env.QUILLORY_BENCH_LONG_MINUTES || (smoke ? 1 : 5));
const TABS = 10;
const CALL_EVERY_MS = 510;
const SAMPLE_EVERY_MS = 5000;
// A reading is the median of the samples of the half minute before it: the
// web process's resident size moves by tens of MiB with its collector.
const READING_SPAN_MS = 30000;
const server = join(repo, "tests/fixtures/mcp/stdio-server.mjs");

const binaries = [["now", binary]];
if (process.env.QUILLORY_BENCH_COMPARE) binaries.unshift(["compare", process.env.QUILLORY_BENCH_COMPARE]);

const rssMiB = (pid) => {
  try {
    return Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
  } catch {
    return NaN;
  }
};

// Opens the tabs as the connection flows do (a tab, then its connection),
// through the page's own client, and answers the tabs' project keys.
const OPEN_TABS = `
  const [server, count, done] = arguments;
  (async () => {
    const keys = [];
    for (let i = 0; i < count; i++) {
      const name = "Server " + (i + 1), key = "stdio://" + name;
      const store = window.__quilloryProjects.getState();
      const id = store.addTab({ name, path: key, connectionType: "stdio", command: "node", args: [server], hasWidgets: false, widgetsPort: 0, mcpServerPath: "", lastConnected: new Date().toISOString() });
      await window.__quilloryApi.connectToStdioServer(name, "node", [server, "--quiet"], {}, key);
      store.updateTabConnection(id, { isConnected: true });
      keys.push(key);
    }
    done(keys);
  })().catch((error) => done(String(error)));`;

// The calls, made from inside the page so that no driver command runs meanwhile.
const START_CALLS = `
  const [keys, every] = arguments;
  let n = 0;
  window.__benchCalls = { done: 0, failed: 0 };
  window.__benchTimer = setInterval(() => {
    const key = keys[n % keys.length];
    n += 1;
    const lines = [0, 1, 2].map((i) => "[server] handled tools/call " + n + "." + i + " " + "z".repeat(160));
    window.__quilloryApi.callToolOnProject(key, "write_stderr", { lines }).then(
      () => void (window.__benchCalls.done += 1),
      () => void (window.__benchCalls.failed += 1),
    );
  }, every);
  return true;`;

async function run(bin, add) {
  const p = await new Program({ env: { QUILLORY_BIN: bin } }).start();
  const ui = new Ui(p);
  try {
    await ui.find('[data-screen="connection"]');
    await ui.splashGone();
    const keys = await p.execAsync(OPEN_TABS, [server, TABS]);
    if (!Array.isArray(keys)) throw new Error(`the tabs did not open: ${keys}`);
    await ui.click('nav a[href^="/logs"]');
    await ui.find('[data-screen="/logs"]');
    await sleep(3000);
    const program = Number(pss.descendants(p.driver.pid).find((pid) => pss.comm(pid) === "quillory"));
    const web = pss.descendants(program).find((pid) => pss.comm(pid) === "WebKitWebProces");
    await p.exec(START_CALLS, [keys, CALL_EVERY_MS]);
    const started = Date.now();
    const samples = [];
    const sample = () => samples.push({ at: Date.now() - started, web: rssMiB(web), program: rssMiB(program), webPrivate: privateOfTree(program, "WebKitWebProces") });
    sample();
    const reading = (minute, field) => {
      const end = minute * 60000;
      return summary(samples.filter((s) => s.at <= end + 1000 && s.at >= end - READING_SPAN_MS).map((s) => s[field])).median;
    };
    const marks = [1, 5, 60].filter((m) => m <= MINUTES);
    if (!marks.includes(MINUTES)) marks.push(MINUTES);
    while (Date.now() - started < MINUTES * 60000) {
      await sleep(Math.min(SAMPLE_EVERY_MS, started + MINUTES * 60000 - Date.now()));
      sample();
    }
    const calls = await p.exec("clearInterval(window.__benchTimer); return window.__benchCalls");
    const held = await p.exec("return window.__quilloryTraffic.getState().entries.length");
    add("web process, calls start (MiB resident)", samples[0].web);
    for (const m of marks) add(`web process, after ${m} min of calls (MiB resident)`, reading(m, "web"));
    for (const m of marks) add(`web process, after ${m} min of calls (MiB private)`, reading(m, "webPrivate"));
    const start = samples[0].web;
    for (const m of marks) add(`web process growth, start to ${m} min (%)`, ((reading(m, "web") - start) / start) * 100);
    add("program process, calls start (MiB resident)", samples[0].program);
    add(`program process, after ${MINUTES} min of calls (MiB resident)`, reading(MINUTES, "program"));
    add("calls answered per minute", calls.done / MINUTES);
    add("calls failed", calls.failed);
    add("traffic entries held at the end", held);
  } finally {
    await p.close().catch(() => {});
    await p.stop();
  }
}

const results = Object.fromEntries(binaries.map(([name]) => [name, {}]));
let failed = false;
for (const [name, bin] of binaries) {
  const add = (row, v) => (results[name][row] ||= []).push(v);
  try {
    await run(bin, add);
  } catch (e) {
    console.error(`bench: long session of "${name}" failed: ${e.message}`);
    if (name === "now") failed = true;
  }
}
const targets = { [`web process growth, start to ${MINUTES} min (%)`]: "< 15" };
console.log(`long session: ${TABS} tabs, a call every ${CALL_EVERY_MS} ms for ${MINUTES} min, the Logs screen open`);
console.log(formatTable(results, {}, binaries.map(([n]) => n), targets));
process.exit(failed ? 1 : 0);
