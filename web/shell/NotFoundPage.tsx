import Link from "next/link";

export function NotFoundPage() {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-2" data-screen="not-found">
      <h1>404</h1>
      <p className="text-muted-foreground">Page not found</p>
      <Link href="/" className="btn btn-primary mt-4">
        Go Home
      </Link>
    </div>
  );
}
