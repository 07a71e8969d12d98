"use client";

// Stands in for the API-spec import and the spec-generation wizard until they
// land: nothing is recognised, and the wizard only offers to close.
import { createElement } from "react";
import type { ProjectRecord } from "@/projects/types";

export interface ParsedSpec {
  id: string;
  title: string;
  version?: string;
  description?: string;
  collections: unknown[];
  baseUrl: string;
  servers?: string[];
  globalAuth?: unknown;
  securitySchemes: Record<string, unknown>;
  source: "openapi" | "postman";
}

export const UNRECOGNIZED_SPEC =
  "Unrecognized API specification format. Please provide a valid OpenAPI 3.x, Swagger 2.0, or Postman Collection v2.x JSON.";

// eslint-disable-next-line @typescript-eslint/no-unused-vars
export function parseApiSpec(document: unknown, sourceName = ""): ParsedSpec {
  throw new Error(UNRECOGNIZED_SPEC);
}

export async function fetchApiSpec(url: string): Promise<ParsedSpec> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Failed to fetch OpenAPI spec: ${response.status} ${response.statusText}`);
  return parseApiSpec(JSON.parse(await response.text()), url);
}

interface SpecGenerationWizardProps {
  spec: ParsedSpec;
  onClose: () => void;
  onProjectCreated: (record: ProjectRecord) => void;
}

export function SpecGenerationWizard({ onClose }: SpecGenerationWizardProps) {
  return createElement(
    "div",
    { className: "fixed inset-0 z-[70] flex items-center justify-center bg-black/50", role: "dialog", "aria-label": "Generate from API" },
    createElement("button", { type: "button", className: "btn btn-ghost", onClick: onClose }, "Close"),
  );
}
