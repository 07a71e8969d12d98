// A failed connect's text: the cause, and under it the server's own last
// standard-error lines as the native side appends them, in a block of their
// own so a stack trace keeps its lines and indentation. Spans only, so the
// text may stand inside a paragraph or a button.

/** The native side's heading over a server's last standard-error lines. */
export const SERVER_STDERR_HEADING = "Server's standard error (last lines):";

export function splitServerStderr(text: string): { message: string; stderr: string | null } {
  const marker = `\n${SERVER_STDERR_HEADING}\n`;
  const at = text.indexOf(marker);
  if (at < 0) return { message: text, stderr: null };
  return { message: text.slice(0, at), stderr: text.slice(at + marker.length) };
}

export function ServerStderr({ lines, compact = false }: { lines: string; compact?: boolean }) {
  return (
    <span className="mt-2 block min-w-0 text-left">
      <span className="block text-xs font-medium">{SERVER_STDERR_HEADING}</span>
      <span
        className={`mt-1 block overflow-auto whitespace-pre rounded border border-border bg-muted p-2 font-mono text-xs text-foreground ${
          compact ? "max-h-24" : "max-h-64"
        }`}
        data-testid="server-stderr"
      >
        {lines}
      </span>
    </span>
  );
}

export function ConnectionErrorText({ text }: { text: string }) {
  const { message, stderr } = splitServerStderr(text);
  return (
    <>
      <span className="block whitespace-pre-line break-words" data-testid="connection-error-message">
        {message}
      </span>
      {stderr !== null ? <ServerStderr lines={stderr} /> : null}
    </>
  );
}
