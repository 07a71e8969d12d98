// Importing an API description and generating a project from it.
export { fetchApiSpec } from "@/clients/spec-import/fetch";
export { parseApiSpec, UNRECOGNIZED_FORMAT } from "@/clients/spec-import/parse";
export { SpecGenerationWizard } from "./SpecGenerationWizard";
export type { ParsedSpec, ParsedApi, ParsedCollection } from "@/clients/spec-import/types";
