// Writes of the user's records to browser storage. A write the browser
// refuses (its quota for this origin spent) is told once in the window,
// naming its cause; the page goes on with what it holds in memory, so only
// the next start can miss what was not stored.
//
// A full disk under the web view's data folder is not refused: the web view
// takes the write, fails to put it on disk and drops it, without a word. So
// in the desktop app the free space of that disk is asked after writes (at
// most once per SPACE_CHECK_INTERVAL_MS); a full one is told the same way,
// then asked again until there is room, and the records written meanwhile
// are then written again from the page's own values, so what the user added
// is kept while the window stays open.
import { invoke } from "@/native/bridge";
import { isDesktopApp } from "@/native/desktop";
import { errorText } from "@/native/errors";
import { formatBytes } from "./format-bytes";

export interface StorageFailure {
  key: string;
  /** The browser's own words ("QuotaExceededError: ..."), or the full disk's folder and space left. */
  cause: string;
  /** The disk was full: what the window holds is written again once there is room. */
  diskFull?: boolean;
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

function notify(): void {
  for (const listener of [...listeners]) listener();
}

function tell(failure: StorageFailure): void {
  console.warn(`[Storage] Could not store "${failure.key}": ${failure.cause}`);
  if (told) return;
  told = true;
  shown = failure;
  notify();
}

/** Notes a refused write: logged every time, told in the window the first time only. */
export function reportStorageFailure(key: string, error: unknown): void {
  tell({ key, cause: storageCause(error) });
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
  notify();
}

/** For tests: a page life starts with nothing told and no check of the disk pending. */
export function resetStorageFailures(): void {
  shown = null;
  told = false;
  if (checkTimer !== null) clearTimeout(checkTimer);
  checkTimer = null;
  lastCheck = Number.NEGATIVE_INFINITY;
  lastKey = "";
  diskFull = false;
  checkFailureLogged = false;
  unconfirmed.clear();
  notify();
}

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Below this much room on the disk of the web view's data, its writes are taken as lost. */
export const LOW_SPACE_BYTES = 1024 * 1024;
/** After writes, the disk is asked at most once in this time. */
export const SPACE_CHECK_INTERVAL_MS = 2000;
/** While the disk is full, it is asked again this often. */
export const SPACE_RECHECK_MS = 3000;

interface WebStorageSpace {
  folder: string;
  availableBytes: number;
}

let checkTimer: ReturnType<typeof setTimeout> | null = null;
let lastCheck = Number.NEGATIVE_INFINITY;
let lastKey = "";
let diskFull = false;
let checkFailureLogged = false;
/** Writes not yet seen with room on the disk: each key's last value, null for a removal. */
const unconfirmed = new Map<string, string | null>();

function scheduleSpaceCheck(delay: number): void {
  if (checkTimer !== null) return;
  checkTimer = setTimeout(() => {
    checkTimer = null;
    void checkSpace();
  }, delay);
}

/**
 * Notes a record put in browser storage (`value`, or null once removed); the
 * page's writers call it after each write that did not throw. The disk under
 * it is asked soon after, and the value is kept until the disk had room.
 */
export function noteRecordWritten(key: string, value: string | null): void {
  if (!isDesktopApp()) return;
  lastKey = key;
  unconfirmed.set(key, value);
  if (diskFull) return; // a full disk is asked again on its own
  scheduleSpaceCheck(Math.max(0, lastCheck + SPACE_CHECK_INTERVAL_MS - Date.now()));
}

async function checkSpace(): Promise<void> {
  lastCheck = Date.now();
  const asked = new Map(unconfirmed);
  let space: WebStorageSpace;
  try {
    space = await invoke<WebStorageSpace>("web_storage_space");
  } catch (error) {
    if (!checkFailureLogged) console.warn(`[Storage] The free space of the web view's storage could not be read: ${errorText(error)}`);
    checkFailureLogged = true;
    if (diskFull) scheduleSpaceCheck(SPACE_RECHECK_MS);
    return;
  }
  const available = Number(space.availableBytes);
  if (available < LOW_SPACE_BYTES) {
    if (!diskFull) {
      diskFull = true;
      tell({ key: lastKey, cause: `The disk holding ${space.folder} is full: ${formatBytes(Math.max(0, available))} left.`, diskFull: true });
    }
    scheduleSpaceCheck(SPACE_RECHECK_MS);
  } else if (diskFull) {
    diskFull = false;
    rewriteHeldRecords(space.folder);
  } else {
    // Written while there was room: no longer the page's to keep.
    for (const [key, value] of asked) if (unconfirmed.get(key) === value) unconfirmed.delete(key);
  }
}

/**
 * Writes again what was written while the disk was full, from the page's own
 * values (the web view dropped them). Each is removed first, so a value the
 * web view still holds is not taken as no change. They are kept until the
 * disk is next seen with room, in case this round is lost too.
 */
function rewriteHeldRecords(folder: string): void {
  const store = pageStorage();
  if (!store) return;
  let written = 0;
  for (const [key, value] of unconfirmed) {
    try {
      store.removeItem(key);
      if (value !== null) store.setItem(key, value);
      written++;
    } catch (error) {
      reportStorageFailure(key, error);
    }
  }
  console.log(`[Storage] There is room again on the disk holding ${folder}: ${written} records written again`);
  scheduleSpaceCheck(SPACE_CHECK_INTERVAL_MS);
  // The notice told of a state that is over; a later full disk is told again.
  if (shown?.diskFull) {
    shown = null;
    told = false;
    notify();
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
        noteRecordWritten(key, value);
        return true;
      } catch (error) {
        reportStorageFailure(key, error);
        return false;
      }
    },
    removeItem: (key) => {
      try {
        source()?.removeItem(key);
        noteRecordWritten(key, null);
        return true;
      } catch (error) {
        reportStorageFailure(key, error);
        return false;
      }
    },
  };
}
