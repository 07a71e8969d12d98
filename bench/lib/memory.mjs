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

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

/** MiB over the program `pid` and its WebKit processes (or only those whose name is `only`). */
export function pssOfTree(pid, only) {
  const pids = [pid, ...descendants(pid)].filter((p) => (only ? comm(p) === only : COUNTED.includes(comm(p))));
  return pids.reduce((sum, p) => sum + pssKiB(p), 0) / 1024;
}

export const pss = { descendants, comm };
