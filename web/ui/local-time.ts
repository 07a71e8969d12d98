// Local dates and times for screens that redraw on every poll or call. The
// engine's toLocale*String makes a new locale formatter at each call, some
// 50 KB of memory its collector does not count, so a list redrawn a few
// times a second grew the page by tens of MB before a collection came; one
// formatter per kind, made at first use, writes the same text.

type Kind = "time" | "date" | "dateTime";

const OPTIONS: Record<Kind, Intl.DateTimeFormatOptions> = {
  time: { hour: "numeric", minute: "numeric", second: "numeric" },
  date: { year: "numeric", month: "numeric", day: "numeric" },
  dateTime: { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" },
};

const formatters = new Map<Kind, Intl.DateTimeFormat>();

function format(kind: Kind, at: number): string {
  let formatter = formatters.get(kind);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(undefined, OPTIONS[kind]);
    formatters.set(kind, formatter);
  }
  return formatter.format(at);
}

/** As `new Date(at).toLocaleTimeString()`. */
export const localTimeOf = (at: number): string => format("time", at);
/** As `new Date(at).toLocaleDateString()`. */
export const localDateOf = (at: number): string => format("date", at);
/** As `new Date(at).toLocaleString()`. */
export const localDateTimeOf = (at: number): string => format("dateTime", at);
