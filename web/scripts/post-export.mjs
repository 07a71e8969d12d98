// Finishes the static export for embedding: the root document gets the
// strict-policy boot script as the first element of its head, and the
// not-found page is present under both of its names.
import { copyFile, readFile, writeFile, mkdir, access } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { CSP_MARK, cspBootstrapScript } from "../theme/strict-policy.mjs";

const out = fileURLToPath(new URL("../out/", import.meta.url));

async function placeCspBootstrap() {
  const file = path.join(out, "index.html");
  const html = await readFile(file, "utf8");
  if (html.includes(CSP_MARK)) return; // already placed by an earlier run
  const head = html.match(/<head[^>]*>/);
  if (!head || head.index === undefined) throw new Error("post-export: /index.html has no <head>");
  const at = head.index + head[0].length;
  const tag = `${CSP_MARK}<script>${cspBootstrapScript}</script>`;
  await writeFile(file, html.slice(0, at) + tag + html.slice(at));
}

async function exists(p) {
  try {
    await access(p);
    return true;
  } catch {
    return false;
  }
}

async function twinNotFoundPage() {
  const flat = path.join(out, "404.html");
  const nested = path.join(out, "404", "index.html");
  if (!(await exists(flat))) throw new Error("post-export: the export has no 404.html");
  await mkdir(path.dirname(nested), { recursive: true });
  await copyFile(flat, nested);
}

await placeCspBootstrap();
await twinNotFoundPage();
console.log("post-export: root document and not-found page ready");
