// Turns a chat answer written for the eye into text worth hearing: code,
// tables and long lists are summarised, marks dropped, long answers cut.

const MAX_WORDS = 80;
const CAPITAL_CODE = /\s*\([A-Z]{2,4}\)\s*/g;

const BULLET = /^[-*]\s+/;
const BULLET_RUN = /(?:^[-*]\s+.*(?:\n|$))+/gm;
const NUMBERED = /^\d+\.\s+/;
const NUMBERED_RUN = /(?:^\d+\.\s+.*(?:\n|$))+/gm;

function bulletItem(line: string, dropCodes: boolean): string {
  let item = line.replace(BULLET, "").replace(/\*\*/g, "");
  if (dropCodes) item = item.replace(CAPITAL_CODE, " ");
  return item.trim();
}

function summariseBullets(text: string): string {
  const lines = text.split("\n").filter((line) => BULLET.test(line));
  if (lines.length === 0) return text;
  if (lines.length > 3) {
    const [first, second] = lines.map((line) => bulletItem(line, true));
    return text.replace(BULLET_RUN, `I found ${lines.length} items, including ${first} and ${second}. `);
  }
  return text.replace(BULLET_RUN, `${lines.length} options: ${bulletItem(lines[0], false)} and others. `);
}

function summariseNumbered(text: string): string {
  const lines = text.split("\n").filter((line) => NUMBERED.test(line));
  if (lines.length > 3) {
    const first = lines[0].replace(NUMBERED, "").trim();
    return text.replace(NUMBERED_RUN, `${lines.length} steps, starting with: ${first}. `);
  }
  return text.replace(/^\d+\.\s+/gm, "");
}

// Table rows: cells between outer pipes, and the separator of dashes under the header.
const PIPED_ROW = /^[ \t]*\|.*\|[ \t]*$/;
const SEPARATOR_ROW = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)+\|?[ \t]*$/;

/** Drops whole table rows; around a separator, every adjacent line with a pipe is a row too. */
function dropTables(text: string): string {
  const lines = text.split("\n");
  const keep = lines.map((line) => !PIPED_ROW.test(line) && !SEPARATOR_ROW.test(line));
  lines.forEach((line, i) => {
    if (!SEPARATOR_ROW.test(line)) return;
    for (let j = i - 1; j >= 0 && lines[j].includes("|"); j--) keep[j] = false;
    for (let j = i + 1; j < lines.length && lines[j].includes("|"); j++) keep[j] = false;
  });
  return lines.filter((_, i) => keep[i]).join("\n");
}

export function simplifyForSpeech(input: string): string {
  if (!input) return "";
  let text = input.replace(/```[\s\S]*?```/g, "I've included code in the chat.").replace(/`[^`\n]*`/g, "");
  const hadTable = input.includes("|");
  // A table is never read cell by cell; a stray pipe left outside one goes with its stretch.
  text = dropTables(text).replace(/\|[^|]*\|/g, "").replace(/\|/g, "");
  if (hadTable) text += " Check the chat for table details.";
  text = text
    .replace(/\*\*([\s\S]*?)\*\*/g, "$1")
    .replace(/__([\s\S]*?)__/g, "$1")
    .replace(/(^|[^*])\*([^*\n]+)\*/g, "$1$2")
    .replace(/(^|[^_\w])_([^_\n]+)_/g, "$1$2")
    .replace(/^#{1,6}[ \t]*/gm, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");
  text = summariseBullets(text);
  text = summariseNumbered(text);
  text = text
    .replace(CAPITAL_CODE, " ")
    .replace(/\n{2,}/g, ". ")
    .replace(/\n/g, ", ")
    .replace(/\s+/g, " ");
  const words = text.trim().split(" ");
  if (words.length > MAX_WORDS) text = `${words.slice(0, MAX_WORDS).join(" ")}. Would you like more details?`;
  return text.replace(/, ,/g, ",").replace(/\. \./g, ".").replace(/, \./g, ".").trim();
}
