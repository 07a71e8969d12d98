// Long texts from a server (a tool's description can be megabytes) are cut
// before they reach the document: a row or card lays out every character it
// is given, even the ones its line clamp hides.

/** Characters a list row or card is given: more than two or three lines show. */
export const ROW_TEXT_LIMIT = 300;
/** Characters a detail view shows before "Show all". */
export const DETAIL_TEXT_LIMIT = 5000;

/** `text` cut to at most `limit` characters (never inside a surrogate pair), with "…" when cut. */
export function cutText(text: string, limit = ROW_TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  let end = limit;
  const code = text.charCodeAt(end - 1);
  if (code >= 0xd800 && code <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

/** Bytes of a text in UTF-8, without encoding it. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      bytes += 4;
      i += 1;
    } else bytes += 3;
  }
  return bytes;
}

/** "812 B", "48.0 KiB", "5.0 MiB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

/**
 * A server's text without the margin of the source it was written in, and
 * without blank lines at either end: descriptions written inside indented
 * source keep their own breaks and inner indents. The margin is the first
 * line's indent, else (a text that starts right after its opening quote) the
 * smallest indent of the lines after it; a line with less loses what it has.
 */
export function dedent(text: string): string {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  while (lines.length > 0 && lines[0].trim() === "") lines.shift();
  while (lines.length > 0 && lines[lines.length - 1].trim() === "") lines.pop();
  const indent = (line: string) => line.length - line.trimStart().length;
  const filled = lines.filter((line) => line.trim() !== "");
  let margin = filled.length > 0 ? indent(filled[0]) : 0;
  if (margin === 0 && filled.length > 1) margin = Math.min(...filled.slice(1).map(indent));
  if (margin === 0) return lines.join("\n");
  return lines.map((line) => line.slice(Math.min(margin, indent(line)))).join("\n");
}
