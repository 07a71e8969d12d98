// What a node card says: caption, title, argument names and the resource line.

/** The kinds of item the canvas draws a card for. */
export type ItemKind = "tool" | "task" | "resource" | "prompt";

export const CAPTIONS: Record<ItemKind, string> = { tool: "Tool", task: "Task", resource: "Resource", prompt: "Prompt" };
const SHOWN_ARGUMENTS = 3;

type Item = Record<string, unknown>;
const isObject = (value: unknown): value is Item => typeof value === "object" && value !== null && !Array.isArray(value);

export function cardTitle(item: Item): string {
  if (typeof item.title === "string" && item.title !== "") return item.title;
  return typeof item.name === "string" ? item.name : "";
}

/** Argument names of a tool's input schema or of a prompt's argument list. */
export function argumentNames(item: Item, kind: ItemKind): string[] {
  if (kind === "prompt") {
    const list = Array.isArray(item.arguments) ? item.arguments : [];
    return list.filter(isObject).flatMap((arg) => (typeof arg.name === "string" ? [arg.name] : []));
  }
  const schema = isObject(item.inputSchema) ? item.inputSchema : {};
  return isObject(schema.properties) ? Object.keys(schema.properties) : [];
}

/** The first three names, and how many more there are. */
export function argumentSummary(names: string[]): { shown: string[]; more: number } {
  return { shown: names.slice(0, SHOWN_ARGUMENTS), more: Math.max(0, names.length - SHOWN_ARGUMENTS) };
}

export function resourceMime(item: Item): string {
  return typeof item.mimeType === "string" && item.mimeType !== "" ? item.mimeType : "text/plain";
}

// Card metrics in canvas units, as NodeCards draws them: border and padding,
// the caption row, the title line, 16-unit description lines, 19-unit
// argument chips and the resource card's two 16.5-unit lines.
const CARD_FRAME = 2 + 24;
const CAPTION = 15 + 4;
const TITLE = 20;
const DESCRIPTION_LINE = 16;
const CHIP_HEIGHT = 19;
const CHIP_GAP = 4;
const CARD_TEXT_WIDTH = 176;
const AGENT_HEIGHT = 101;

// Averages on the wide side, so a first layout rather leaves room than overlaps.
const descriptionLines = (text: string) => (text === "" ? 0 : Math.min(2, Math.ceil((text.length * 6.4) / CARD_TEXT_WIDTH)));
const chipWidth = (name: string) => name.length * 6 + 12;

function chipRows(names: string[], more: number): number {
  const widths = [...names.map(chipWidth), ...(more > 0 ? [String(more).length * 6 + 14] : [])];
  let rows = widths.length > 0 ? 1 : 0;
  let used = 0;
  for (const width of widths) {
    const needed = used === 0 ? width : used + CHIP_GAP + width;
    if (needed > CARD_TEXT_WIDTH && used > 0) {
      rows += 1;
      used = width;
    } else {
      used = needed;
    }
  }
  return rows;
}

/** A first guess of a card's drawn height, until the view has measured it. */
export function estimatedCardHeight(kind: ItemKind | "agent", item: Item): number {
  if (kind === "agent") return AGENT_HEIGHT;
  const description = typeof item.description === "string" ? item.description : "";
  const lines = descriptionLines(description);
  let height = CARD_FRAME + CAPTION + TITLE + (lines > 0 ? 4 + lines * DESCRIPTION_LINE : 0);
  if (kind === "resource") return height + 8 + 2 * 16.5 + 2;
  const { shown, more } = argumentSummary(argumentNames(item, kind));
  const rows = chipRows(shown, more);
  if (rows > 0) height += 8 + rows * CHIP_HEIGHT + (rows - 1) * CHIP_GAP;
  return height;
}
