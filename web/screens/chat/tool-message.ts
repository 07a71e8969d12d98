// A tool's result as the model reads it in a tool message. A result of one
// text block is that text; one with several blocks, or with an image, audio
// or a resource, keeps every text in order and names each other block in a
// short line, so nothing after the first block is lost and no image data is
// sent as text. An embedded text resource (a file read, a query's rows) is
// its text under the line naming it; binary data is named, never sent.
import { isRecord } from "./results";
import { formatSize } from "./trace/format";

type Block = Record<string, unknown>;

const isText = (block: Block) => block.type === "text" && typeof block.text === "string";

/** Bytes that a base64 text stands for. */
function decodedSize(data: string): number {
  const compact = data.replace(/\s+/g, "");
  const padding = compact.endsWith("==") ? 2 : compact.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((compact.length * 3) / 4) - padding);
}

const bracket = (kind: string, details: (string | undefined)[]) => {
  const given = details.filter((part): part is string => typeof part === "string" && part !== "");
  return given.length > 0 ? `[${kind}: ${given.join(", ")}]` : `[${kind}]`;
};

const textOf = (value: unknown) => (typeof value === "string" ? value : undefined);

/** The media type and size of base64 data, as far as the block gives them. */
const dataDetails = (mimeType: unknown, data: unknown) => [textOf(mimeType), typeof data === "string" ? formatSize(decodedSize(data)) : undefined];

/** An embedded resource: a text one is its line and then its text; a blob is named with its type and size. */
function resourceBlock(block: Block): string {
  const resource = isRecord(block.resource) ? block.resource : {};
  const uri = textOf(resource.uri);
  const text = textOf(resource.text);
  if (text !== undefined) {
    const line = bracket("embedded resource", [uri, textOf(resource.mimeType)]);
    return text === "" ? line : `${line}\n${text}`;
  }
  return bracket("embedded resource", [uri, ...dataDetails(resource.mimeType, resource.blob)]);
}

/** A block other than text as the model reads it: its kind, media type and size, or its URI, and an embedded text. */
export function blockLine(block: Block): string {
  const type = textOf(block.type) ?? "unknown";
  if (type === "image" || type === "audio") return bracket(type, dataDetails(block.mimeType, block.data));
  if (type === "resource_link") return bracket("resource link", [textOf(block.uri)]);
  if (type === "resource") return resourceBlock(block);
  return bracket(`${type} block`, []);
}

/** Every block in order, texts as they are and the others named; null when nothing is left to read. */
function readBlocks(blocks: unknown[]): string | null {
  const parts = blocks.filter(isRecord).map((block) => (isText(block) ? (block.text as string) : blockLine(block)));
  const shown = parts.filter((part) => part !== "");
  return shown.length > 0 ? shown.join("\n\n") : null;
}

/**
 * A tool message's content: a single non-empty text block as it is; several
 * blocks, or any block other than text, read block by block; otherwise the
 * result's JSON text.
 */
export function toolContentOf(result: unknown): string {
  const blocks = isRecord(result) && Array.isArray(result.content) ? result.content : [];
  const single = blocks.length === 1 && isRecord(blocks[0]) && isText(blocks[0]);
  if (blocks.length > 0 && !single) {
    const read = readBlocks(blocks);
    if (read !== null) return read;
  }
  const first = blocks[0];
  if (single && isRecord(first) && first.text !== "") return first.text as string;
  return JSON.stringify(result) ?? String(result);
}

/** As `toolContentOf`, but a result that is text stays as it is. */
export function chatContentOf(result: unknown): string {
  return typeof result === "string" ? result : toolContentOf(result);
}
