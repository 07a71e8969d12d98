import { describe, expect, it } from "vitest";
import { localDateOf, localDateTimeOf, localTimeOf } from "../local-time";

describe("local times", () => {
  // The screens' texts must not change with the formatter kept: each kind writes what the engine's own call writes.
  const moments = [0, Date.UTC(2026, 0, 5, 3, 4, 5), Date.UTC(2026, 6, 15, 23, 59, 59), Date.UTC(1999, 11, 31, 12, 0, 0)];
  it.each(moments)("%d reads as toLocale*String reads it", (at) => {
    const date = new Date(at);
    expect(localTimeOf(at)).toBe(date.toLocaleTimeString());
    expect(localDateOf(at)).toBe(date.toLocaleDateString());
    expect(localDateTimeOf(at)).toBe(date.toLocaleString());
  });
});
