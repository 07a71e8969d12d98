// Reading a fetched or chosen document's text as JSON or YAML.
import { isScalar, parseDocument, visit } from "yaml";

/** YAML by the Content-Type or the URL's file name, JSON otherwise. */
export function readsAsYaml(contentType: string, url: string): boolean {
  return /ya?ml/.test(contentType) || url.endsWith(".yaml") || url.endsWith(".yml");
}

// Version members are texts; unquoted in YAML ("version: 1.10") they would
// read as numbers and lose their figures ("1.1"), so they keep their source.
const VERSION_KEYS = new Set(["version", "openapi", "swagger"]);

export function parseYamlDocument(body: string): unknown {
  // Merge keys ("<<: *defaults") are how many documents share parameters and
  // responses; without them those members would vanish.
  const document = parseDocument(body, { merge: true });
  if (document.errors.length > 0) throw document.errors[0];
  visit(document, {
    Pair(_key, pair) {
      if (isScalar(pair.key) && VERSION_KEYS.has(String(pair.key.value)) && isScalar(pair.value)) {
        const value = pair.value;
        if (typeof value.value === "number" && typeof value.source === "string") value.value = value.source;
      }
    },
  });
  return document.toJS() as unknown;
}

/** The document in a body; YAML whose aliases loop back cannot be sent on, so it is refused here. */
export function parseBody(body: string, yaml: boolean): unknown {
  if (!yaml) return JSON.parse(body) as unknown;
  const doc = parseYamlDocument(body);
  try {
    JSON.stringify(doc);
  } catch {
    throw new SelfReferenceError("The YAML document refers to itself through an alias and cannot be imported");
  }
  return doc;
}

/**
 * A fetched document, JSON or YAML: the kind its Content-Type or file name
 * names is read first, then the other, since many hosts serve either as plain
 * text. Text that reads only as a YAML scalar (prose, an HTML page) is no
 * document. When neither reads, the failure names the address and the type;
 * where the type named a kind, that reader's own complaint follows.
 */
export function parseFetchedBody(body: string, contentType: string, url: string): unknown {
  const yamlFirst = readsAsYaml(contentType, url);
  const readers: Array<{ named: boolean; read: () => unknown }> = [
    { named: yamlFirst, read: () => structuredYaml(body) },
    { named: !yamlFirst && /json/i.test(contentType), read: () => JSON.parse(body) as unknown },
  ];
  if (!yamlFirst) readers.reverse();
  let complaint = "";
  for (const reader of readers) {
    try {
      return reader.read();
    } catch (error) {
      if (error instanceof SelfReferenceError) throw error;
      if (reader.named && complaint === "") complaint = `: ${error instanceof Error ? error.message : String(error)}`;
    }
  }
  throw new Error(`The document at ${url} (${contentType || "no content type"}) is neither JSON nor YAML${complaint}`);
}

class SelfReferenceError extends Error {}

function structuredYaml(body: string): unknown {
  const doc = parseBody(body, true);
  if (doc === null || typeof doc !== "object") throw new Error("The text is not a YAML mapping or list");
  return doc;
}
