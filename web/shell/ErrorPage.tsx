"use client";

import { Component, type ErrorInfo, type ReactNode } from "react";

export function ErrorPage({ error, reset }: { error: unknown; reset: () => void }) {
  const message = error instanceof Error && error.message ? error.message : "An unexpected error occurred";
  return (
    <div className="flex min-h-[60vh] flex-col items-center justify-center gap-2 p-8 text-center" data-screen="error">
      <h2>Error</h2>
      <p className="text-lg">Something went wrong</p>
      <p className="text-sm text-muted-foreground">{message}</p>
      <button type="button" className="btn btn-primary mt-4" onClick={reset}>
        Try Again
      </button>
    </div>
  );
}

interface BoundaryState {
  error: unknown;
  failed: boolean;
}

/** Catches a screen that fails while rendering; "Try Again" renders it afresh. */
export class ScreenBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[Frame] Screen failed:", error instanceof Error ? error.message : String(error), info.componentStack ?? "");
  }

  render() {
    if (this.state.failed) {
      return <ErrorPage error={this.state.error} reset={() => this.setState({ error: null, failed: false })} />;
    }
    return this.props.children;
  }
}
