// Browser storage made to refuse writes as a user's machine does.

/**
 * A script for Program.exec: fills the origin's local-storage quota with one
 * large value and then smaller ones, until not even 16 more characters fit;
 * answers the browser's error name.
 */
export const FILL_QUOTA = `
  let refusal = null;
  const fits = (key, n) => {
    try { localStorage.setItem(key, "x".repeat(n)); return true; }
    catch (e) { refusal = e.name; localStorage.removeItem(key); return false; }
  };
  for (let part = 0; part < 32; part++) {
    let low = 0, high = 1 << 23;
    while (high - low > 16) {
      const mid = (low + high) >> 1;
      if (fits("quota-filler-probe", mid)) { localStorage.removeItem("quota-filler-probe"); low = mid; } else high = mid;
    }
    if (low === 0) break;
    fits("quota-filler-" + part, low);
  }
  return refusal;`;
