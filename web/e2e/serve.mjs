// Serves the static export with the desktop shell's rule, so the page sees the
// same answers here as in the window: the path is cut at "?" or "#", one
// leading "/" is removed, an empty path is "index.html", and the candidates
// p, p.html, p/index.html and last index.html are tried as exact keys.
import { createServer } from "node:http";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
};

async function loadTable(root) {
  const table = new Map();
  async function walk(dir) {
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) await walk(full);
      else table.set("/" + path.relative(root, full).split(path.sep).join("/"), await readFile(full));
    }
  }
  await walk(root);
  return table;
}

/** The key a request path is answered with; always one that is in the table. */
export function resolveKey(table, url) {
  let p = url;
  const cut = p.search(/[?#]/);
  if (cut !== -1) p = p.slice(0, cut);
  if (p.startsWith("/")) p = p.slice(1);
  if (p === "") p = "index.html";
  for (const candidate of [p, `${p}.html`, `${p}/index.html`]) {
    if (table.has("/" + candidate)) return "/" + candidate;
  }
  return "/index.html";
}

export async function startServer(root) {
  const table = await loadTable(root).catch((e) => {
    throw new Error(`cannot read the export at ${root} (${e.code ?? e.message}): run "npm run build" first`);
  });
  if (!table.has("/index.html")) throw new Error(`${root} holds no index.html: run "npm run build" first`);
  const log = [];
  const server = createServer((req, res) => {
    const key = resolveKey(table, req.url ?? "/");
    log.push({ url: req.url, key, dest: req.headers["sec-fetch-dest"] ?? "" });
    const body = table.get(key);
    const type = CONTENT_TYPES[path.extname(key)] ?? "application/octet-stream";
    res.writeHead(200, { "Content-Type": type, "Content-Length": body.length, "Cache-Control": "no-store" });
    res.end(req.method === "HEAD" ? undefined : body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    log,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// `node e2e/serve.mjs [folder]` serves the export for a look by hand.
if (import.meta.url === `file://${process.argv[1]}`) {
  const root = path.resolve(process.argv[2] ?? new URL("../out", import.meta.url).pathname);
  const served = await startServer(root);
  console.log(`serving ${root} at ${served.origin}/`);
}
