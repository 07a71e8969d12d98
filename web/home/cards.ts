// What a node card says: caption, title, argument names and the resource line.
import type { ItemKind } from "./graph";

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
