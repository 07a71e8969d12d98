// The request channel to the native relay: one CustomEvent out per call and
// exactly one "quillory:ipc-response" back, matched by id. Loaded on first
// use only, by the page-side component modules beside it.

type Pending = { resolve: (value: unknown) => void; reject: (reason: string) => void };

const pending = new Map<number, Pending>();
let nextId = 1;
let listening = false;

function onResponse(event: Event): void {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;
  let reply: { id?: unknown; ok?: unknown; err?: unknown };
  try {
    reply = JSON.parse(detail) as typeof reply;
  } catch {
    return;
  }
  if (typeof reply.id !== "number") return;
  const waiter = pending.get(reply.id);
  if (!waiter) return;
  pending.delete(reply.id);
  if ("err" in reply) waiter.reject(typeof reply.err === "string" ? reply.err : String(reply.err));
  else waiter.resolve(reply.ok ?? null);
}

/** Sends `cmd` to the native side; rejects with the native error text itself. */
export function request(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!listening) {
    document.addEventListener("quillory:ipc-response", onResponse);
    listening = true;
  }
  const id = nextId++;
  return new Promise<unknown>((resolve, reject) => {
    pending.set(id, { resolve, reject });
    let detail: string;
    try {
      detail = JSON.stringify({ id, cmd, args });
    } catch (e) {
      pending.delete(id);
      reject(e instanceof Error ? e.message : String(e));
      return;
    }
    document.dispatchEvent(new CustomEvent("quillory:ipc-request", { detail }));
  });
}
