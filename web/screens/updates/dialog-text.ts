// The texts of the update dialog, apart from the component.

const FORCE_MARK = "[FORCE_UPDATE]";
const NOTE_LINES = 10;

/** The offer's notes without the force marker: the first ten lines. */
export function noteLines(notes: string | undefined): string[] {
  if (!notes) return [];
  return notes.split(FORCE_MARK).join("").split("\n").slice(0, NOTE_LINES);
}

/** "12 KB" or "12 KB / 40 MB" once the total is known. */
export function progressText(received: number, total: number | null, format: (n: number) => string): string {
  return total === null ? format(received) : `${format(received)} / ${format(total)}`;
}

/** The bar's rounded percentage; 0 while no total is known. */
export function progressPercent(received: number, total: number | null): number {
  if (!total) return 0;
  return Math.round((received / total) * 100);
}
