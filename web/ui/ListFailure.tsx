// A list that failed to load says so, with the server's or the desktop's own
// text, instead of passing for an empty list.

export function ListFailure({ what, error }: { what: string; error: string }) {
  return (
    <div role="alert" className="m-3 rounded border border-error/40 bg-error/10 p-3 text-sm" data-testid="list-error">
      <p className="font-medium text-error">{`Failed to load ${what}`}</p>
      <p className="mt-1 whitespace-pre-wrap break-words text-xs text-muted-foreground">{error}</p>
    </div>
  );
}
