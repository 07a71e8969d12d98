"use client";

import { openStandInTab } from "./project-slot";

/**
 * The frame's own stand-in for the connection screen, shown while no project
 * tab is open, until the project screens are built.
 */
export function ConnectionPlaceholder() {
  return (
    <section className="flex min-h-screen flex-col items-center justify-center gap-4 p-8" data-screen="connection">
      {/* eslint-disable-next-line @next/next/no-img-element */}
      <img src="/assets/logo.png" alt="" width={56} height={56} />
      <h2>No project open</h2>
      <p className="text-muted-foreground">Connecting to projects comes with the project screens.</p>
      <button type="button" className="btn btn-primary" data-testid="continue-without-project" onClick={openStandInTab}>
        Continue without a project
      </button>
    </section>
  );
}
