// Byte counts as the window shows them: update downloads, free disk space.

const UNITS = ["B", "KB", "MB", "GB"];

/** "0 B", "1.5 KB", "1 MB": the largest fitting power of 1024, one decimal at most. */
export function formatBytes(bytes: number): string {
  if (bytes === 0) return "0 B";
  const power = Math.min(Math.max(Math.floor(Math.log(bytes) / Math.log(1024)), 0), UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** power) * 10) / 10;
  return `${value} ${UNITS[power]}`;
}
