import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "@/native/shell/core";
import { invoke } from "@/native";
import { LogReader, POLL_INTERVAL_MS, READ_ERROR_TEXT, SERVER_LINES_LIMIT } from "../reader";
import { installFakeLogStore, STORE_LIMIT, type FakeLogStore } from "./fake-log-store";

let store: FakeLogStore;
let reader: LogReader;

beforeEach(() => {
  // Only the poll timer is faked; the relay stand-in answers on real turns.
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  store = installFakeLogStore();
  reader = new LogReader({
    invoke: () => invoke,
    projectNameFor: (path) => (path === "/p/alpha" ? "alpha" : undefined),
  });
  for (const level of ["error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  reader.stop();
  store.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const messages = () => reader.snapshot.lines.map((line) => line.message);
// A read crosses a module load and the relay's answer: let both land.
async function tick(ms = POLL_INTERVAL_MS) {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 4; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

describe("log reader", () => {
  it("reads at once, then every 500 ms, passing back the cursor it got", async () => {
    store.push("a");
    store.push("b");
    reader.start();
    await tick(0);
    expect(messages()).toEqual(["a", "b"]);
    store.push("c");
    await tick();
    await tick();
    expect(messages()).toEqual(["a", "b", "c"]);
    expect(store.reads()).toEqual([0, 2, 3]);
    reader.stop();
    await tick(5 * POLL_INTERVAL_MS);
    expect(store.reads()).toHaveLength(3);
  });

  it("gets every line exactly once past the store's 1000-line cap", async () => {
    for (let i = 0; i < STORE_LIMIT; i++) store.push(`m${i}`);
    reader.start();
    await tick(0);
    for (let i = STORE_LIMIT; i < STORE_LIMIT + 25; i++) store.push(`m${i}`);
    await tick();
    store.push("last");
    await tick();
    await tick();
    // The screen holds the newest lines, as many as the store: each once, none skipped.
    const got = messages();
    expect(got).toHaveLength(STORE_LIMIT);
    expect(got[0]).toBe("m26");
    expect(got.slice(-2)).toEqual([`m${STORE_LIMIT + 24}`, "last"]);
    expect(got.slice(0, -1)).toEqual(Array.from({ length: STORE_LIMIT - 1 }, (_, i) => `m${i + 26}`));
    expect(reader.snapshot.dropped).toBe(26);
  });

  it("keeps no more than the store holds however long the servers write, and a reset starts the count again", async () => {
    reader.start();
    for (let round = 0; round < 12; round++) {
      for (let i = 0; i < 400; i++) store.push(`r${round}-${i}`);
      await tick();
      expect(reader.snapshot.lines.length).toBeLessThanOrEqual(SERVER_LINES_LIMIT);
    }
    expect(messages().at(-1)).toBe("r11-399");
    expect(reader.snapshot.dropped).toBe(12 * 400 - SERVER_LINES_LIMIT);
    reader.reset();
    expect(reader.snapshot).toMatchObject({ lines: [], dropped: 0, cursor: 0 });
  });

  it("names lines by the open tab of their project path", async () => {
    store.push("mine", { project_path: "/p/alpha" });
    store.push("other", { project_path: "/p/beta" });
    store.push("none");
    void reader.read();
    await tick(0);
    const [mine, other, none] = reader.snapshot.lines;
    expect(mine).toMatchObject({ project_path: "/p/alpha", project_name: "alpha" });
    expect("project_name" in other).toBe(false);
    expect("project_path" in none).toBe(false);
  });

  it("a reset re-reads every stored line from 0 and drops an answer already on its way", async () => {
    store.push("a");
    reader.start();
    await tick(0);
    store.push("b");
    void reader.read();
    reader.reset();
    await tick(0);
    expect(messages()).toEqual([]);
    await tick();
    expect(messages()).toEqual(["a", "b"]);
    expect(store.reads().slice(-1)).toEqual([0]);
  });

  it("after a clear no earlier line comes back and later ones appear", async () => {
    store.push("old");
    reader.start();
    await tick(0);
    void reader.clear();
    await tick(0);
    expect(messages()).toEqual([]);
    store.push("new");
    await tick();
    expect(messages()).toEqual(["new"]);
    expect(store.shell.calls.some((c) => c.cmd === "mcp_clear_logs")).toBe(true);
  });

  it("a failed read keeps the list and shows the error until a read succeeds", async () => {
    store.push("a");
    reader.start();
    await tick(0);
    store.fail(true);
    await tick();
    expect(reader.snapshot.error).toBe(READ_ERROR_TEXT);
    expect(messages()).toEqual(["a"]);
    store.fail(false);
    await tick();
    expect(reader.snapshot.error).toBeNull();
  });

  it("without a command function a read does nothing", async () => {
    const idle = new LogReader({ invoke: () => null, projectNameFor: () => undefined });
    void idle.read();
    await tick(0);
    expect(store.reads()).toEqual([]);
    expect(idle.snapshot.error).toBeNull();
  });
});
