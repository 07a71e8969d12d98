// Reads a chosen or dropped skill folder into uploaded files. Files that are
// not text are refused by name; files that cannot be read are logged and skipped.
import type { ChosenFolder } from "@/native";
import { textOfBytes, type UploadedFile } from "./skills";

export interface FolderRead {
  files: UploadedFile[];
  /** Names of files left out because they are not text. */
  refused: string[];
}

async function readOne(file: File, path: string, into: FolderRead): Promise<void> {
  try {
    const text = textOfBytes(new Uint8Array(await file.arrayBuffer()));
    if (text === null) {
      into.refused.push(path.split("/").pop() || file.name);
      return;
    }
    into.files.push({ path, name: file.name, content: text, size: file.size });
  } catch (error) {
    console.error("[Skills] Failed to read file:", file.name, error);
  }
}

/** A folder the native chooser read: its files are already text, or null when they are not. */
export function readChosenFolder(folder: ChosenFolder): FolderRead {
  const out: FolderRead = { files: [], refused: [] };
  for (const file of folder.files) {
    const name = file.path.split("/").pop() || file.path;
    if (file.content === null) out.refused.push(name);
    else out.files.push({ path: file.path, name, content: file.content, size: file.size });
  }
  return out;
}

/** Files from a directory picker carry their relative path. */
export async function readPickedFiles(list: FileList | File[]): Promise<FolderRead> {
  const out: FolderRead = { files: [], refused: [] };
  for (const file of Array.from(list)) await readOne(file, file.webkitRelativePath || "", out);
  return out;
}

interface EntryLike {
  isFile: boolean;
  isDirectory: boolean;
  name: string;
  fullPath: string;
}
interface FileEntryLike extends EntryLike {
  file: (ok: (file: File) => void, fail: (error: unknown) => void) => void;
}
interface DirectoryEntryLike extends EntryLike {
  createReader: () => { readEntries: (ok: (entries: EntryLike[]) => void, fail: (error: unknown) => void) => void };
}

async function walk(entry: EntryLike, out: FolderRead): Promise<void> {
  if (entry.isFile) {
    const fileEntry = entry as FileEntryLike;
    try {
      const file = await new Promise<File>((ok, fail) => fileEntry.file(ok, fail));
      await readOne(file, entry.fullPath.replace(/^\//, ""), out);
    } catch (error) {
      console.error("[Skills] Failed to read file:", entry.name, error);
    }
    return;
  }
  if (!entry.isDirectory) return;
  const reader = (entry as DirectoryEntryLike).createReader();
  // readEntries gives the folder in batches until an empty one.
  for (;;) {
    const batch = await new Promise<EntryLike[]>((ok, fail) => reader.readEntries(ok, fail)).catch(() => []);
    if (batch.length === 0) break;
    for (const child of batch) await walk(child, out);
  }
}

/** Dropped folders are walked recursively; dropped plain files are read as they are. */
export async function readDroppedItems(transfer: DataTransfer): Promise<FolderRead> {
  const out: FolderRead = { files: [], refused: [] };
  const entries: EntryLike[] = [];
  const loose: File[] = [];
  for (const item of Array.from(transfer.items ?? [])) {
    const entry = (item as DataTransferItem & { webkitGetAsEntry?: () => EntryLike | null }).webkitGetAsEntry?.();
    if (entry) entries.push(entry);
    else {
      const file = item.getAsFile();
      if (file) loose.push(file);
    }
  }
  if (entries.length === 0 && loose.length === 0) loose.push(...Array.from(transfer.files ?? []));
  for (const entry of entries) await walk(entry, out);
  for (const file of loose) await readOne(file, "", out);
  return out;
}
