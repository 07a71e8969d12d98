// Writes of the user's records to browser storage. A write the browser
// refuses (its quota for this origin spent, the data folder's disk full) is
// told once in the window, naming its cause; the page goes on with what it
// holds in memory, so only the next start can miss what was not stored.

export interface StorageFailure {
  key: string;
  /** The browser's own words: the error's name and message ("QuotaExceededError: ..."). */
  cause: string;
}

let shown: StorageFailure | null = null;
let told = false;
const listeners = new Set<() => void>();

export function storageCause(error: unknown): string {
  if (typeof error === "object" && error !== null && "name" in error) {
    const { name, message } = error as { name?: unknown; message?: unknown };
    const named = typeof name === "string" && name !== "" ? name : "Error";
    return typeof message === "string" && message !== "" && message !== named ? `${named}: ${message}` : named;
  }
  return String(error);
}

/** Notes a refused write: logged every time, told in the window the first time only. */
export function reportStorageFailure(key: string, error: unknown): void {
  const cause = storageCause(error);
  console.warn(`[Storage] Could not store "${key}": ${cause}`);
  if (told) return;
  told = true;
  shown = { key, cause };
  for (const listener of [...listeners]) listener();
}

/** The failure the window shows, until the user closes it. */
export function storageFailure(): StorageFailure | null {
  return shown;
}

export function subscribeStorageFailure(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Closes the notice; later failures are logged, not shown again. */
export function dismissStorageFailure(): void {
  if (shown === null) return;
  shown = null;
  for (const listener of [...listeners]) listener();
}

/** For tests: a page life starts with nothing told. */
export function resetStorageFailures(): void {
  shown = null;
  told = false;
  for (const listener of [...listeners]) listener();
}

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export interface RecordStorage {
  getItem(key: string): string | null;
  /** False when the browser refused the write (told as above). */
  setItem(key: string, value: string): boolean;
  removeItem(key: string): boolean;
}

/**
 * Browser storage whose writes never throw: a refused one is told and the
 * caller carries on. Reads behave as the storage's own. `source` is asked at
 * each use, so a test can swap the storage underneath.
 */
export function recordStorage(source: () => Storage | null = pageStorage): RecordStorage {
  return {
    getItem: (key) => source()?.getItem(key) ?? null,
    setItem: (key, value) => {
      try {
        source()?.setItem(key, value);
        return true;
      } catch (error) {
        reportStorageFailure(key, error);
        return false;
      }
    },
    removeItem: (key) => {
      try {
        source()?.removeItem(key);
        return true;
      } catch (error) {
        reportStorageFailure(key, error);
        return false;
      }
    },
  };
}
