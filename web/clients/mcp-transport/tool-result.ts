// How a tool result reads to the user: a result the server marked with
// "isError" is an error result, whatever else it carries.

export function isErrorToolResult(result: unknown): boolean {
  return typeof result === "object" && result !== null && (result as { isError?: unknown }).isError === true;
}
