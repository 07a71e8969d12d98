// Proportional memory (PSS, from smaps_rollup) of the program and its WebKit
// processes: the MCP servers it started are not counted.
import { readdirSync, readFileSync } from "node:fs";

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

function descendants(root) {
  const pids = readdirSync("/proc").filter((n) => /^\d+$/.test(n)).map(Number);
  const children = new Map();
  for (const pid of pids) {
    const parent = parentOf(pid);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(pid);
  }
  const out = [];
  const queue = [...(children.get(root) || [])];
  while (queue.length) {
    const pid = queue.shift();
    out.push(pid);
    queue.push(...(children.get(pid) || []));
  }
  return out;
}

const COUNTED = ["quillory", "WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces"];

// KiB of the given smaps_rollup fields of one process.
function rollupKiB(pid, fields) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return fields.reduce((sum, f) => sum + Number(new RegExp(`^${f}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0), 0);
  } catch {
    return 0;
  }
}

function ofTree(pid, only, fields) {
  const pids = [pid, ...descendants(pid)].filter((p) => (only ? comm(p) === only : COUNTED.includes(comm(p))));
  return pids.reduce((sum, p) => sum + rollupKiB(p, fields), 0) / 1024;
}

/** MiB over the program `pid` and its WebKit processes (or only those whose name is `only`). */
export const pssOfTree = (pid, only) => ofTree(pid, only, ["Pss"]);

/**
 * Private MiB (what no other process shares) over the same processes: unlike
 * PSS it does not move when other programs map the same libraries, so growth
 * reads true on a busy machine.
 */
export const privateOfTree = (pid, only) => ofTree(pid, only, ["Private_Clean", "Private_Dirty"]);

export const pss = { descendants, comm };
