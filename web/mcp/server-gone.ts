// Native answers that mean a stdio server's process is gone: its pipe is
// broken, its output closed, its child reaped, or its connection forgotten.
// Matched by prefix: the texts go on with a cause or an id.
const SERVER_GONE_PREFIXES = [
  "Failed to write to stdin: Broken pipe",
  "Failed to flush stdin: Broken pipe",
  "Empty response from MCP server",
  "MCP server process exited",
  "Connection not found: ",
];

export function isServerGone(reason: string): boolean {
  return SERVER_GONE_PREFIXES.some((prefix) => reason.startsWith(prefix));
}
