// Grouping operations into collections, the same for every reader.
import type { ParsedApi, ParsedCollection } from "./types";
import { generateImportId } from "./values";

/** Every operation joins the collection of each of its tags, as the same record. */
export function collectByTag(apis: ParsedApi[]): ParsedCollection[] {
  // A Map keeps first-met order even for tags that read as numbers ("2024").
  const byTag = new Map<string, ParsedCollection>();
  for (const api of apis)
    for (const tag of api.tags ?? []) {
      let collection = byTag.get(tag);
      if (!collection) {
        collection = { id: generateImportId(), name: tag, apis: [] };
        byTag.set(tag, collection);
      }
      collection.apis.push(api);
    }
  if (byTag.size === 0) return [{ id: generateImportId(), name: "Default", apis }];
  return [...byTag.values()];
}
