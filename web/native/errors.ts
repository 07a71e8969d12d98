/** The text of a failure: native rejections are already plain strings. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * A failed step's lines in a wizard's log: a page error's own message; a
 * native rejection (a plain text) under the fixed "Error: Unknown error" line,
 * so the cause the user can act on is still shown.
 */
export function failureLines(error: unknown): string[] {
  if (error instanceof Error) return [`Error: ${error.message}`];
  const cause = typeof error === "string" ? error.trim() : "";
  return cause === "" ? ["Error: Unknown error"] : ["Error: Unknown error", cause];
}
