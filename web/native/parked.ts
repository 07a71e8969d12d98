// Answers that deep links park for the page: a JSON array under the answer's
// key, oldest first (an older build parked one record alone). The window's
// deep-link script appends to it; each reader takes the oldest and leaves the
// rest, so links that came before the page listened are handled one by one,
// in the order they came.

type ParkingStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** A parked answer older than this is dropped, as the window's script drops it. */
export const PARKED_ANSWER_MAX_AGE_MS = 300000;
/** The newest this many are held, as many as one second launch may carry. */
export const PARKED_ANSWERS_HELD = 64;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The parked records, oldest first. Throws when the text does not parse. */
function parkedRecords(storage: ParkingStorage, key: string): Record<string, unknown>[] | null {
  const text = storage.getItem(key);
  if (text === null) return null;
  const parsed: unknown = JSON.parse(text);
  return (Array.isArray(parsed) ? parsed : [parsed]).filter(isRecord);
}

/**
 * Takes the oldest parked record under `key` and leaves the others; null when
 * there is none. Throws, leaving the key as it was, when its text does not parse.
 */
export function takeOldestParked(storage: ParkingStorage, key: string): Record<string, unknown> | null {
  const queue = parkedRecords(storage, key);
  if (queue === null) return null;
  const [oldest, ...rest] = queue;
  if (rest.length > 0) storage.setItem(key, JSON.stringify(rest));
  else storage.removeItem(key);
  return oldest ?? null;
}

/** Parks `record` after those parked before it, stale ones and an unreadable value giving way. */
export function parkAnswer(storage: ParkingStorage, key: string, record: Record<string, unknown> & { timestamp: number }): void {
  let queue: Record<string, unknown>[] = [];
  try {
    queue = parkedRecords(storage, key) ?? [];
  } catch {
    // An unreadable value is replaced, as a single parked record always was.
  }
  const fresh = queue.filter((held) => !(typeof held.timestamp === "number" && record.timestamp - held.timestamp > PARKED_ANSWER_MAX_AGE_MS));
  storage.setItem(key, JSON.stringify([...fresh, record].slice(-PARKED_ANSWERS_HELD)));
}
