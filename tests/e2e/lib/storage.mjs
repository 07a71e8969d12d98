// Browser storage and the disk under it, made to refuse or lose writes as a
// user's machine does.
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, rmSync, writeSync } from "node:fs";
import { join } from "node:path";

/**
 * A script for Program.exec: fills the origin's local-storage quota with one
 * large value and then smaller ones, until not even 16 more characters fit;
 * answers the browser's error name.
 */
export const FILL_QUOTA = `
  let refusal = null;
  const fits = (key, n) => {
    try { localStorage.setItem(key, "x".repeat(n)); return true; }
    catch (e) { refusal = e.name; localStorage.removeItem(key); return false; }
  };
  for (let part = 0; part < 32; part++) {
    let low = 0, high = 1 << 23;
    while (high - low > 16) {
      const mid = (low + high) >> 1;
      if (fits("quota-filler-probe", mid)) { localStorage.removeItem("quota-filler-probe"); low = mid; } else high = mid;
    }
    if (low === 0) break;
    fits("quota-filler-" + part, low);
  }
  return refusal;`;

/**
 * Mounts a tmpfs of `size` at `folder` for the length of `body(disk)`, and
 * always unmounts it after. Answers the reason it cannot, without running
 * `body`, where mounting is not allowed (not root, no mount rights).
 */
export async function withSmallDisk(folder, size, body) {
  if (typeof process.getuid === "function" && process.getuid() !== 0) return "mounting a small file system needs root";
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${size},mode=0700`, "tmpfs", folder], { stdio: "pipe" });
  } catch (error) {
    return `tmpfs cannot be mounted here: ${String(error.stderr || error.message).trim()}`;
  }
  const filler = join(folder, ".disk-filler");
  const disk = {
    /** Writes one file until the disk has no byte left (the last write is a short one). */
    fill() {
      const fd = openSync(filler, "a");
      const block = Buffer.alloc(64 * 1024, 120);
      try {
        for (;;) writeSync(fd, block);
      } catch (error) {
        if (error.code !== "ENOSPC") throw error;
      } finally {
        closeSync(fd);
      }
    },
    free() {
      rmSync(filler, { force: true });
    },
  };
  try {
    await body(disk);
  } finally {
    // Lazily, so a process still holding a file there cannot keep the mount.
    execFileSync("umount", ["-l", folder], { stdio: "ignore" });
  }
  return null;
}
