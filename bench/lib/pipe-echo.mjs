#!/usr/bin/env node
// The physical limit of a line exchange: each line read is written back at once.
let pending = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => {
  pending += chunk;
  let nl;
  while ((nl = pending.indexOf("\n")) >= 0) {
    process.stdout.write(pending.slice(0, nl + 1));
    pending = pending.slice(nl + 1);
  }
});
