// Median and p99 of each figure, one table row each, the columns for each
// binary measured and the anchor's own figure on the row below.
function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}

export function summary(values) {
  return { median: quantile(values, 0.5), p99: quantile(values, 0.99), n: values.length };
}

const num = (v) => (Number.isNaN(v) ? "-" : v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(3));

export function formatTable(results, anchors, columns) {
  const rows = [];
  const names = [...new Set(columns.flatMap((c) => Object.keys(results[c])))];
  for (const name of names) {
    const cells = columns.map((c) => {
      const s = summary(results[c][name] || []);
      return s.n > 1 ? `${num(s.median)} (p99 ${num(s.p99)})` : num(s.median);
    });
    rows.push([name, ...cells]);
    for (const a of anchors[name] || []) {
      const s = summary(a.values);
      rows.push([`  anchor: ${a.name}`, ...columns.map(() => `${num(s.median)} (p99 ${num(s.p99)})`)]);
    }
  }
  const head = ["figure", ...columns.map((c) => `${c}: median`)];
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (r) => "| " + r.map((c, i) => c.padEnd(widths[i])).join(" | ") + " |";
  return [line(head), line(widths.map((w) => "-".repeat(w))), ...rows.map(line)].join("\n");
}
