// Reads the native server-log store by polling. The cursor is the store's
// absolute sequence number: each read asks for what came after the last
// answer, so every line arrives once even after the store starts dropping
// its oldest lines.
import type { ServerLogLine } from "./view";

export const POLL_INTERVAL_MS = 500;
/**
 * The screen keeps the newest lines, as many as the native store holds: a
 * long session with chatty servers would otherwise grow the page by every
 * line ever written, and a re-read after a project switch finds no more.
 */
export const SERVER_LINES_LIMIT = 1000;
export const READ_ERROR_TEXT = "Failed to connect to log stream";

export type InvokeFn = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface LogReaderState {
  lines: ServerLogLine[];
  /** Lines dropped from the front since the last reset: the position of `lines[0]`. */
  dropped: number;
  cursor: number;
  error: string | null;
}

export interface LogReaderDeps {
  /** The native command function; null means reads do nothing. */
  invoke: () => InvokeFn | null;
  /** The name of the open tab whose project path this is, if any. */
  projectNameFor: (path: string) => string | undefined;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function asLine(raw: unknown): ServerLogLine | null {
  if (!isRecord(raw)) return null;
  const line: ServerLogLine = {
    timestamp: typeof raw.timestamp === "string" ? raw.timestamp : "",
    level: typeof raw.level === "string" ? raw.level : "info",
    message: typeof raw.message === "string" ? raw.message : "",
  };
  if (typeof raw.project_path === "string") line.project_path = raw.project_path;
  return line;
}

export class LogReader {
  private state: LogReaderState = { lines: [], dropped: 0, cursor: 0, error: null };
  private listeners = new Set<(state: LogReaderState) => void>();
  private reading = false;
  private clearing = false;
  // Bumped by every reset: an answer to a read made before it is stale.
  private generation = 0;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: LogReaderDeps) {}

  get snapshot(): LogReaderState {
    return this.state;
  }

  subscribe(listener: (state: LogReaderState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private publish(next: Partial<LogReaderState>): void {
    this.state = { ...this.state, ...next };
    for (const listener of this.listeners) listener(this.state);
  }

  /** One read. A read still waiting for its answer makes another one a no-op, so no line is fetched twice. */
  async read(): Promise<void> {
    const invoke = this.deps.invoke();
    if (!invoke || this.reading || this.clearing) return;
    this.reading = true;
    const generation = this.generation;
    try {
      const answer = await invoke<unknown>("mcp_get_logs", { sinceIndex: this.state.cursor });
      if (generation !== this.generation) return;
      if (!Array.isArray(answer) || !Array.isArray(answer[0]) || typeof answer[1] !== "number") {
        throw new Error("unexpected answer from mcp_get_logs");
      }
      const fresh = (answer[0] as unknown[]).map(asLine).filter((line): line is ServerLogLine => line !== null);
      for (const line of fresh) {
        if (line.project_path === undefined) continue;
        const name = this.deps.projectNameFor(line.project_path);
        if (name !== undefined) line.project_name = name;
      }
      if (fresh.length > 0) {
        const all = [...this.state.lines, ...fresh];
        const cut = Math.max(0, all.length - SERVER_LINES_LIMIT);
        this.publish({ lines: cut > 0 ? all.slice(cut) : all, dropped: this.state.dropped + cut, cursor: answer[1], error: null });
      }
      else if (this.state.error !== null) this.publish({ error: null });
    } catch (error) {
      if (generation !== this.generation) return;
      // Once per outage, not every 500 ms.
      if (this.state.error === null) console.warn("[Logs] Failed to read server logs:", error);
      this.publish({ error: READ_ERROR_TEXT });
    } finally {
      // After a reset a newer read may own the flag.
      if (generation === this.generation) this.reading = false;
    }
  }

  /** Forget every line read; the next read fetches all the store holds again. */
  reset(): void {
    this.generation += 1;
    this.reading = false;
    this.publish({ lines: [], dropped: 0, cursor: 0 });
  }

  /** Empties the screen's list and the native store. */
  async clear(): Promise<void> {
    this.reset();
    const invoke = this.deps.invoke();
    if (!invoke) return;
    // No read may start before the store is empty, or it would fetch old lines.
    this.clearing = true;
    try {
      await invoke("mcp_clear_logs");
    } catch (error) {
      console.warn("[Logs] Failed to clear server logs:", error);
    } finally {
      this.clearing = false;
    }
  }

  /** Reads at once, then every `intervalMs`, until `stop`. */
  start(intervalMs = POLL_INTERVAL_MS): void {
    if (this.timer !== null) return;
    void this.read();
    this.timer = setInterval(() => void this.read(), intervalMs);
  }

  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }
}
