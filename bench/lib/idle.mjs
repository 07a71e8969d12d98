// What a window costs while nobody touches it: the CPU of the program and its
// WebKit processes over a stretch of seconds (the MCP servers it started are
// not counted), how long the page takes to answer a script, and the stretches
// its main thread is blocked for.
import { readFileSync } from "node:fs";
import { pss } from "./memory.mjs";
import { sleep } from "../../tests/e2e/lib/program.mjs";

const COUNTED = ["quillory", "WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces"];
const TICKS_PER_SECOND = 100;

// utime + stime of one process, in clock ticks.
function ticksOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

const countedPids = (pid) => [pid, ...pss.descendants(pid)].filter((p) => COUNTED.includes(pss.comm(p)));

/** Per cent of one core the program `pid` and its WebKit processes used over `ms`. */
export async function cpuShare(pid, ms) {
  const pids = countedPids(pid);
  const before = pids.map(ticksOf);
  const t0 = process.hrtime.bigint();
  await sleep(ms);
  const used = pids.map(ticksOf).reduce((sum, t, i) => sum + (t - before[i]), 0);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  return (100 * used) / TICKS_PER_SECOND / seconds;
}

/**
 * Milliseconds the page took to answer a trivial script, one probe every
 * `everyMs` for `ms`: WebDriver's own round trip included (a few ms when the
 * page is free).
 */
export async function probeLatencies(p, ms, everyMs = 100) {
  const out = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const t0 = process.hrtime.bigint();
    await p.exec("return 1");
    out.push(Number(process.hrtime.bigint() - t0) / 1e6);
    await sleep(everyMs);
  }
  return out;
}

/**
 * The page's main thread over `ms`: a timer asking every 10 ms, each gap over
 * 50 ms beyond its period counted as a blocked stretch. Answers the share of
 * the time spent in such stretches (per cent) and the longest one (ms).
 */
export async function blockedStretches(p, ms) {
  const r = await p.execAsync(
    `const [ms, done] = arguments;
     const start = performance.now();
     let last = start, blocked = 0, longest = 0;
     const timer = setInterval(() => {
       const now = performance.now();
       const gap = now - last - 10;
       if (gap > 50) { blocked += gap; longest = Math.max(longest, gap); }
       last = now;
       if (now - start >= ms) { clearInterval(timer); done({ share: (100 * blocked) / (now - start), longest }); }
     }, 10);`,
    [ms],
  );
  return r;
}
