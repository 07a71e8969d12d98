// Module hooks that let the corpus suite load the page's import code as it
// is: extensionless relative imports find their ".ts" file, "@/x" is the web
// folder, and ".ts" files are compiled on load by the TypeScript compiler.
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, join, resolve as resolvePath } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolvePath(here, "../..");
const ts = createRequire(join(repo, "tests/fixtures/package.json"))("typescript");

function tsFile(base) {
  for (const candidate of [`${base}.ts`, `${base}.tsx`, join(base, "index.ts")]) if (existsSync(candidate)) return candidate;
  return undefined;
}

export async function resolve(specifier, context, nextResolve) {
  if (specifier.startsWith("@/")) {
    const file = tsFile(join(repo, "web", specifier.slice(2)));
    if (file) return { url: pathToFileURL(file).href, shortCircuit: true };
  }
  if (specifier.startsWith(".") && context.parentURL?.endsWith(".ts")) {
    const base = fileURLToPath(new URL(specifier, context.parentURL));
    if (!existsSync(base) || !base.match(/\.[cm]?[jt]sx?$/)) {
      const file = tsFile(base);
      if (file) return { url: pathToFileURL(file).href, shortCircuit: true };
    }
  }
  return nextResolve(specifier, context);
}

export async function load(url, context, nextLoad) {
  if (!url.startsWith("file:") || !/\.tsx?$/.test(url)) return nextLoad(url, context);
  const fileName = fileURLToPath(url);
  const output = ts.transpileModule(await readFile(fileName, "utf8"), {
    fileName,
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, jsx: ts.JsxEmit.ReactJSX },
  });
  return { format: "module", source: output.outputText, shortCircuit: true };
}
