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

export { formatBytes } from "@/ui/format-bytes";
