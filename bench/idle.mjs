#!/usr/bin/env node
// What a still window costs and how soon it answers, on the road a new user
// takes: Add Server with the reference "everything" server over stdio (it
// sends a log notification every few seconds), "Connected" on the home
// canvas, a click on Tools; then the CPU of each screen left alone, the
// canvas's answers to a script and its main-thread stretches; and a server
// whose one tool has a 5 MB description, probed while the canvas and the
// Tools screen list it. Run under Xvfb and a session bus (scripts/bench does).
//
//   node bench/idle.mjs                   the current build
//   QUILLORY_BENCH_COMPARE=/path/quillory also that binary, runs interleaved
//   QUILLORY_BENCH_REPS=N                 runs per binary (default 2)
import { join } from "node:path";
import { Program, repo, binary, waitFor, sleep } from "../tests/e2e/lib/program.mjs";
import { Ui } from "../tests/e2e/lib/ui.mjs";
import { pss } from "./lib/memory.mjs";
import { blockedStretches, cpuShare, probeLatencies } from "./lib/idle.mjs";
import { formatTable } from "./lib/figures.mjs";

const everything = join(repo, "tests/fixtures/node_modules/.bin/mcp-server-everything");
const large = join(repo, "tests/fixtures/mcp/large-description-server.mjs");
const reps = Number(process.env.QUILLORY_BENCH_REPS || 2);
const smoke = reps <= 1;
const STILL_MS = smoke ? 3000 : 6000;
// A screen is left alone this long before its CPU is read: its lists load and
// the pointer's last move has settled.
const SETTLE_MS = smoke ? 2000 : 3000;
// As the page's own rule (web/screens/home/window-active.ts): the flow stands still after this long without input.
const IDLE_AFTER_MS = 15000;
const SCREENS = [
  ["/tools", "Tools"],
  ["/resources", "Resources"],
  ["/logs", "Logs"],
  ["/settings", "Settings"],
  ["/prompts", "Prompts"],
];

const binaries = [["now", binary]];
if (process.env.QUILLORY_BENCH_COMPARE) binaries.unshift(["compare", process.env.QUILLORY_BENCH_COMPARE]);

const programPid = (p) => Number(pss.descendants(p.driver.pid).find((pid) => pss.comm(pid) === "quillory"));
const connected = (ui) => waitFor(async () => (await ui.text('[data-testid="connection-status"]')) === "Connected", { what: "the connection", timeout: 60000, interval: 20 });

// The page notes when the first tool row is in the document and a frame has passed.
const WATCH_FIRST_TOOL = `
  window.__benchFirstTool = null;
  const seen = () => document.querySelector('[data-testid="tool-list"] [data-tool]');
  const mark = () => requestAnimationFrame(() => setTimeout(() => { window.__benchFirstTool = performance.timeOrigin + performance.now(); }, 0));
  const watcher = new MutationObserver(() => { if (seen()) { watcher.disconnect(); mark(); } });
  watcher.observe(document.body, { subtree: true, childList: true });`;

async function start(bin) {
  const p = await new Program({ env: { QUILLORY_BIN: bin } }).start();
  const ui = new Ui(p);
  await ui.find('[data-screen="connection"]');
  await ui.splashGone();
  return { p, ui, pid: programPid(p) };
}

async function addServer(ui, name, command) {
  await ui.openAddServer();
  await ui.addOtherProject({ name, command });
}

async function screensRun(bin, add) {
  const { p, ui, pid } = await start(bin);
  try {
    await sleep(SETTLE_MS);
    add("idle CPU, start screen, nothing connected (% of one core)", await cpuShare(pid, STILL_MS));

    await addServer(ui, "Everything", `${everything} stdio`);
    // The nav is drawn with the project's frame, before the connection is made.
    const tools = await ui.find('nav a[href^="/tools"]', { timeout: 30000 });
    await connected(ui);
    await p.exec(WATCH_FIRST_TOOL);
    const clicked = Date.now();
    await p.cmd("POST", `/element/${tools}/click`, {});
    const shown = await waitFor(() => p.exec("return window.__benchFirstTool"), { what: "the first tool", timeout: 60000, interval: 20 });
    add("connect, then Tools: click to first tool shown (ms)", shown - clicked);

    await ui.click('a[href="/"]');
    const onCanvas = Date.now();
    await waitFor(() => p.exec(`return !!document.querySelector('[data-screen="/"] [data-layout="settled"]')`), { what: "the canvas", timeout: 60000 });
    await sleep(SETTLE_MS);
    const focused = await p.exec("return document.hasFocus() && document.visibilityState === 'visible'");
    add("home canvas: window in front (1 yes, 0 no)", focused ? 1 : 0);
    add("idle CPU, home canvas (% of one core)", await cpuShare(pid, STILL_MS));
    const probes = await probeLatencies(p, STILL_MS);
    add("home canvas: page answers a script, longest (ms)", Math.max(...probes));
    add("home canvas: page answers a script, each probe (ms)", probes);
    const stretches = await blockedStretches(p, STILL_MS);
    add("home canvas: main thread blocked over 50 ms (% of time)", stretches.share);
    add("home canvas: longest blocked stretch (ms)", stretches.longest);
    // Nobody has touched the window since the click on the canvas: its edges stand still.
    await sleep(Math.max(0, IDLE_AFTER_MS + 1000 - (Date.now() - onCanvas)));
    add("idle CPU, home canvas, 15 s after the last input (% of one core)", await cpuShare(pid, STILL_MS));

    for (const [route, label] of SCREENS) {
      await ui.click(`nav a[href^="${route}"]`);
      await ui.find(`[data-screen="${route}"]`);
      await sleep(SETTLE_MS);
      add(`idle CPU, ${label} (% of one core)`, await cpuShare(pid, STILL_MS));
    }
  } finally {
    await p.close().catch(() => {});
    await p.stop();
  }
}

// Probes every 50 ms until `done` answers true, then for a second more; the longest wait.
async function probeUntil(p, done) {
  let longest = 0;
  let until = Infinity;
  const deadline = Date.now() + 180000;
  while (Date.now() < until && Date.now() < deadline) {
    const t0 = process.hrtime.bigint();
    const finished = await p.exec(`return (${done})()`);
    longest = Math.max(longest, Number(process.hrtime.bigint() - t0) / 1e6);
    if (finished && until === Infinity) until = Date.now() + 1000;
    await sleep(50);
  }
  if (until === Infinity) throw new Error("the large list was never shown");
  return longest;
}

async function largeRun(bin, add) {
  const { p, ui } = await start(bin);
  try {
    await addServer(ui, "Large", `node ${large}`);
    add(
      "5 MB description: longest probe, Add Server to the canvas drawn (ms)",
      await probeUntil(p, `() => !!document.querySelector('[data-screen="/"] [data-node-id="tool-describe_at_length"]')`),
    );
    await p.exec(`document.querySelector('nav a[href^="/tools"]').click()`);
    add(
      "5 MB description: longest probe, Tools to the row drawn (ms)",
      await probeUntil(p, `() => !!document.querySelector('[data-tool="describe_at_length"]')`),
    );
  } finally {
    await p.close().catch(() => {});
    await p.stop();
  }
}

const results = Object.fromEntries(binaries.map(([name]) => [name, {}]));
let failed = false;
for (let r = 0; r < reps; r++) {
  for (const [name, bin] of binaries) {
    const add = (row, v) => (results[name][row] ||= []).push(...[].concat(v));
    for (const run of [screensRun, largeRun]) {
      try {
        await run(bin, add);
      } catch (e) {
        console.error(`bench: idle run ${r + 1} of "${name}" (${run.name}) failed: ${e.message}`);
        if (name === "now") failed = true;
      }
    }
  }
}

const targets = {
  "connect, then Tools: click to first tool shown (ms)": "<= 300",
  "idle CPU, home canvas (% of one core)": "<= 5",
  "idle CPU, home canvas, 15 s after the last input (% of one core)": "<= 5",
  "home canvas: page answers a script, longest (ms)": "<= 50",
  "home canvas: page answers a script, each probe (ms)": "<= 50",
  "home canvas: main thread blocked over 50 ms (% of time)": "0",
  ...Object.fromEntries(SCREENS.slice(0, 4).map(([, label]) => [`idle CPU, ${label} (% of one core)`, "<= 3"])),
  "5 MB description: longest probe, Add Server to the canvas drawn (ms)": "<= 200",
  "5 MB description: longest probe, Tools to the row drawn (ms)": "<= 200",
};

console.log(formatTable(results, {}, binaries.map(([n]) => n), targets));
process.exit(failed ? 1 : 0);
