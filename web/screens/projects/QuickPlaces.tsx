"use client";

import type { QuickPlace } from "@/stores/projects/browse";

interface Props {
  places: QuickPlace[];
  /** Why the last place chosen could not be opened. */
  placeError: string | null;
  onPick: (place: string) => void;
}

/** The folder browsers' quick places, and why the last one chosen did not open. */
export function QuickPlaces({ places, placeError, onPick }: Props) {
  return (
    <>
      <div className="flex flex-wrap gap-1">
        {places.map(({ label, place }) => (
          <button key={label} type="button" className="badge badge-secondary" title={place} onClick={() => onPick(place)}>
            {label}
          </button>
        ))}
      </div>
      {placeError !== null && (
        <p className="text-sm text-[hsl(var(--error))]" role="alert" data-testid="place-error">
          {placeError}
        </p>
      )}
    </>
  );
}
