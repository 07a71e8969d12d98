// Median and p99 of each figure, one table row each, the columns for each
// binary measured, the figure's target, and the anchor's own figure on the
// row below.
export function summary(values) {
  const s = [...values].sort((a, b) => a - b);
  const n = s.length;
  if (!n) return { median: NaN, p99: NaN, n };
  const median = n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  // Nearest rank: the smallest sample at or above 99 % of them.
  const p99 = s[Math.min(n - 1, Math.ceil(0.99 * n) - 1)];
  return { median, p99, n };
}

const num = (v) => (Number.isNaN(v) ? "-" : v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(3));

export function formatTable(results, anchors, columns, targets = {}) {
  const rows = [];
  const names = [...new Set(columns.flatMap((c) => Object.keys(results[c])))];
  for (const name of names) {
    const cells = columns.map((c) => {
      const s = summary(results[c][name] || []);
      return s.n > 1 ? `${num(s.median)} (p99 ${num(s.p99)})` : num(s.median);
    });
    rows.push([name, ...cells, targets[name] ?? ""]);
    for (const a of anchors[name] || []) {
      const s = summary(a.values);
      rows.push([`  anchor: ${a.name}`, ...columns.map(() => `${num(s.median)} (p99 ${num(s.p99)})`), ""]);
    }
  }
  const head = ["figure", ...columns.map((c) => `${c}: median`), "target"];
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (r) => "| " + r.map((c, i) => c.padEnd(widths[i])).join(" | ") + " |";
  return [line(head), line(widths.map((w) => "-".repeat(w))), ...rows.map(line)].join("\n");
}
