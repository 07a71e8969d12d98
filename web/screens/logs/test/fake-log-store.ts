// The native log store as the page sees it through the shell relay: an
// absolute sequence, the newest 1000 entries, every command recorded.
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";

export interface FakeLogStore {
  shell: FakeShell;
  push: (message: string, fields?: Record<string, unknown>) => void;
  reads: () => number[];
  fail: (on: boolean) => void;
  remove: () => void;
}

export const STORE_LIMIT = 1000;

export function installFakeLogStore(): FakeLogStore {
  const shell = installFakeShell();
  let held: Array<Record<string, unknown>> = [];
  let removed = 0;
  let failing = false;
  let clock = Date.parse("2026-03-02T09:00:00.000Z");
  shell.on("mcp_get_logs", (args) => {
    if (failing) return { err: "Command mcp_get_logs not found" };
    const since = typeof args.sinceIndex === "number" ? args.sinceIndex : 0;
    const start = Math.max(since - removed, 0);
    return { ok: [held.slice(start), removed + held.length] };
  });
  shell.on("mcp_clear_logs", () => {
    removed += held.length;
    held = [];
    return { ok: null };
  });
  return {
    shell,
    push: (message, fields = {}) => {
      clock += 1;
      held.push({ timestamp: new Date(clock).toISOString(), level: "info", message, ...fields });
      if (held.length > STORE_LIMIT) {
        held.shift();
        removed += 1;
      }
    },
    reads: () => shell.calls.filter((c) => c.cmd === "mcp_get_logs").map((c) => c.args.sinceIndex as number),
    fail: (on) => {
      failing = on;
    },
    remove: () => shell.remove(),
  };
}
