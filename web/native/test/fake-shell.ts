// A stand-in for the desktop shell's relay: marks the window as the desktop
// app and answers "quillory:ipc-request" events the way the native relay does.
export type Answer = { ok: unknown } | { err: string };
export type Handler = (args: Record<string, unknown>) => Answer;

export interface FakeShell {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  on(cmd: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  remove(): void;
}

export function installFakeShell(): FakeShell {
  const handlers = new Map<string, Handler>();
  const calls: FakeShell["calls"] = [];
  const onRequest = (event: Event) => {
    const { id, cmd, args } = JSON.parse((event as CustomEvent<string>).detail) as {
      id: number;
      cmd: string;
      args: Record<string, unknown>;
    };
    calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    const answer: Answer = handler ? handler(args) : { err: `Command ${cmd} not found` };
    // The real relay answers later, from the native side's reply.
    setTimeout(() => {
      document.dispatchEvent(new CustomEvent("quillory:ipc-response", { detail: JSON.stringify({ id, ...answer }) }));
    }, 0);
  };
  document.addEventListener("quillory:ipc-request", onRequest);
  (window as unknown as Record<string, unknown>).__QUILLORY_SHELL__ = { version: 1 };
  return {
    calls,
    on: (cmd, handler) => handlers.set(cmd, handler),
    emit: (event, payload) => window.dispatchEvent(new CustomEvent("quillory:event", { detail: { event, payload } })),
    remove: () => {
      document.removeEventListener("quillory:ipc-request", onRequest);
      delete (window as unknown as Record<string, unknown>).__QUILLORY_SHELL__;
    },
  };
}

/** Counts requests towards the native side while no shell is installed. */
export function countNativeRequests(): { count: () => number; stop: () => void } {
  let n = 0;
  const onRequest = () => n++;
  document.addEventListener("quillory:ipc-request", onRequest);
  return { count: () => n, stop: () => document.removeEventListener("quillory:ipc-request", onRequest) };
}
