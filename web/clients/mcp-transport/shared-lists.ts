// A list answered again (the tools screen, the canvas and every reload ask
// for it) is mostly what was answered last time. Parts equal to the previous
// answer of the same connection and method are replaced by that answer's own
// objects, so the traffic log and the stores hold one copy of what did not
// change, and an unchanged list keeps its identity.

type Json = unknown;

const isObject = (value: Json): value is Record<string, Json> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** `next` with every part equal to the same place in `prev` taken from `prev`; `prev` itself when all is equal. */
export function shareEqualParts<T>(prev: Json, next: T): T {
  if (prev === next) return next;
  // A copy is made only from the first part that differs: an unchanged list costs one walk and no allocation.
  if (Array.isArray(prev) && Array.isArray(next)) {
    let out: Json[] | null = prev.length === next.length ? null : [];
    for (let i = 0; i < next.length; i++) {
      const shared = i < prev.length ? shareEqualParts(prev[i], next[i]) : next[i];
      if (out === null && shared !== prev[i]) out = next.slice(0, i).map((_, j) => prev[j]);
      if (out !== null) out.push(shared);
    }
    return (out ?? prev) as T;
  }
  if (isObject(prev) && isObject(next)) {
    const keys = Object.keys(next);
    const prevKeys = Object.keys(prev);
    let out: Record<string, Json> | null = keys.length === prevKeys.length ? null : {};
    for (let k = 0; k < keys.length; k++) {
      const key = keys[k];
      const had = Object.prototype.hasOwnProperty.call(prev, key);
      const shared = had ? shareEqualParts(prev[key], next[key]) : next[key];
      // Members in another order are another answer: a schema's order is its form's order.
      if (out === null && (!had || shared !== prev[key] || prevKeys[k] !== key)) {
        out = {};
        for (let j = 0; j < k; j++) out[keys[j]] = prev[keys[j]];
      }
      if (out !== null) out[key] = shared;
    }
    return (out ?? prev) as T;
  }
  // Equal primitives, or different shapes: `next` as it is.
  return next;
}

const isListMethod = (method: string) => method.endsWith("/list");

/** The cursor a list request asks for, when it asks for a later page. */
function cursorOf(params: Json): string | undefined {
  const cursor = isObject(params) ? params.cursor : undefined;
  return typeof cursor === "string" ? cursor : undefined;
}

/** The last list results, by connection, method and page; a connection's entries go when it closes. */
export class ListResults {
  private readonly last = new Map<string, Map<string, Json>>();

  /** The result to keep for this answer: shared with the last one of the same page of the same list. */
  share(connectionId: string, method: string, result: Json, params?: Json): Json {
    if (!isListMethod(method) || result === undefined || result === null) return result;
    let byPage = this.last.get(connectionId);
    if (!byPage) this.last.set(connectionId, (byPage = new Map()));
    // A page is compared with the same page answered before, never with another page of the list.
    const cursor = cursorOf(params);
    const page = cursor === undefined ? method : `${method}\u0000${cursor}`;
    const shared = byPage.has(page) ? shareEqualParts(byPage.get(page), result) : result;
    byPage.set(page, shared);
    return shared;
  }

  forget(connectionId: string): void {
    this.last.delete(connectionId);
  }
}
