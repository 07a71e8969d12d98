// Native answers that mean a server is gone. Stdio: its pipe is broken, its
// output closed, its child reaped, or its connection forgotten. HTTP: it
// cannot be reached, its event stream has closed, or it forgot the session
// and would not start a new one. Matched by prefix: the texts go on with a
// cause or an id.
const SERVER_GONE_PREFIXES = [
  "Failed to write to stdin: Broken pipe",
  "Failed to flush stdin: Broken pipe",
  "Empty response from MCP server",
  "MCP server process exited",
  "Connection not found: ",
];

const HTTP_GONE_PREFIXES = ["HTTP send failed: ", "SSE channel closed", "HTTP connection not found: "];

/** What the native side appends when a forgotten session could not be renewed. */
export const SESSION_RENEWAL_FAILED = "the session could not be renewed: ";

/** A request that only ran out of time says nothing about the server being gone. */
const TIMED_OUT = /time(d)?[ -]?out|timeout/i;

export function isServerGone(reason: string, transport: "stdio" | "http" = "stdio"): boolean {
  if (transport === "http") {
    if (reason.includes(SESSION_RENEWAL_FAILED)) return true;
    return HTTP_GONE_PREFIXES.some((prefix) => reason.startsWith(prefix)) && !TIMED_OUT.test(reason);
  }
  return SERVER_GONE_PREFIXES.some((prefix) => reason.startsWith(prefix));
}
