// The program's child processes as /proc shows them, so a test can tell
// whether a server the window started is still running.
import { readdirSync, readFileSync } from "node:fs";

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return 0;
  }
}

/** Processes under `ancestor` whose command line holds every one of `parts`; never another test's. */
export function descendantsWith(ancestor, ...parts) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = readFileSync(`/proc/${name}/cmdline`, "utf8");
      if (!parts.every((part) => cmdline.includes(part))) continue;
    } catch {
      continue; // gone meanwhile
    }
    for (let pid = Number(name); pid > 1; pid = parentOf(pid)) {
      if (pid === ancestor) {
        found.push(Number(name));
        break;
      }
    }
  }
  return found;
}
