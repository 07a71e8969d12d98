// Which reader a document is for.
import { parseOpenApiSpec, parseSwaggerSpec } from "./openapi";
import { parsePostmanCollection } from "./postman";
import type { ParsedSpec } from "./types";
import { isObject, isSet } from "./values";

export const UNRECOGNIZED_FORMAT =
  "Unrecognized API specification format. Please provide a valid OpenAPI 3.x, Swagger 2.0, or Postman Collection v2.x JSON.";

export type SpecFormat = "openapi3" | "swagger2" | "postman";

/**
 * A version given as a number (an unquoted YAML `swagger: 2.0` reads as 2)
 * is read by its major figure, so the document still meets its own reader.
 */
function versionIs(value: unknown, major: number): boolean {
  if (typeof value === "string") return value.startsWith(`${major}.`);
  return typeof value === "number" && Math.floor(value) === major;
}

export function detectFormat(doc: unknown): SpecFormat | null {
  if (!isObject(doc)) return null;
  if (versionIs(doc.openapi, 3)) return "openapi3";
  if (versionIs(doc.swagger, 2)) return "swagger2";
  if (isSet(doc.info) && (isSet(doc.item) || isSet(doc.items))) return "postman";
  if (isSet(doc.paths)) return "openapi3";
  return null;
}

export function parseApiSpec(doc: unknown, sourceName = ""): ParsedSpec {
  const format = detectFormat(doc);
  if (format === null || !isObject(doc)) throw new Error(UNRECOGNIZED_FORMAT);
  if (format === "swagger2") return parseSwaggerSpec(doc, sourceName);
  if (format === "postman") return parsePostmanCollection(doc);
  return parseOpenApiSpec(doc, sourceName);
}
