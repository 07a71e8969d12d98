// Importing an API description and generating a project from it.
export { fetchApiSpec } from "./fetch";
export { parseApiSpec, UNRECOGNIZED_FORMAT } from "./parse";
export { SpecGenerationWizard } from "./SpecGenerationWizard";
export type { ParsedSpec, ParsedApi, ParsedCollection } from "./types";
