// Release version order and byte counts as the update screens show them.

function versionNumbers(version: string): [number, number, number] {
  const text = version.startsWith("v") ? version.slice(1) : version;
  const pieces = text.split(".").map((piece) => {
    const digits = /^\d+/.exec(piece);
    return digits ? Number.parseInt(digits[0], 10) : 0;
  });
  while (pieces.length < 3) pieces.push(0);
  return [pieces[0], pieces[1], pieces[2]];
}

/** Negative, zero or positive as `a` is older than, the same as or newer than `b`. */
export function compareVersions(a: string, b: string): number {
  const x = versionNumbers(a);
  const y = versionNumbers(b);
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

const UNITS = ["B", "KB", "MB", "GB"];

/** "0 B", "1.5 KB", "1 MB": the largest fitting power of 1024, one decimal at most. */
export function formatBytes(bytes: number): string {
  if (bytes === 0) return "0 B";
  const power = Math.min(Math.max(Math.floor(Math.log(bytes) / Math.log(1024)), 0), UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** power) * 10) / 10;
  return `${value} ${UNITS[power]}`;
}
