#!/usr/bin/env node
// Which folders of the page import which, read from the sources, and whether
// any two reach each other, directly or round a circle. The lint rule keeps
// the floors file by file; this shows the whole graph at once.
//
//   node scripts/folder-graph.mjs            the count and any folders that reach each other
//   VERBOSE=1 node scripts/folder-graph.mjs  every folder edge too, with one import that makes it
//
// Static, type-only and dynamic imports and re-exports through "@/" and
// relative paths; tests are left out, as the lint rule leaves them. A folder
// is a top folder of web/, or a folder of one that only groups folders.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const GROUPERS = new Set(["clients", "stores", "screens"]);
const SKIPPED = new Set(["node_modules", "out", ".next", "e2e", "test-support", "scripts", "public", "cache", "test"]);

const files = [];
(function walk(folder) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (!SKIPPED.has(name)) walk(path);
    } else if (/\.tsx?$/.test(name) && !/\.test\.|\.d\.ts$/.test(name)) files.push(path);
  }
})(root);

const resolveImport = (from, spec) => {
  let base;
  if (spec.startsWith("@/")) base = join(root, spec.slice(2));
  else if (spec.startsWith(".")) base = resolve(dirname(from), spec);
  else return null;
  for (const ending of ["", ".ts", ".tsx", "/index.ts", "/index.tsx"]) {
    const path = base + ending;
    if (existsSync(path) && statSync(path).isFile()) return path;
  }
  return null;
};

const folderOf = (file) => {
  const parts = relative(root, file).split("/");
  if (parts.length === 1) return "(web)";
  return GROUPERS.has(parts[0]) && parts.length > 2 ? `${parts[0]}/${parts[1]}` : parts[0];
};

/** folder -> (folder it imports -> one import that makes the edge) */
const edges = new Map();
const IMPORT = /(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\sfrom\s+)?["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g;
for (const file of files) {
  for (const match of readFileSync(file, "utf8").matchAll(IMPORT)) {
    const target = resolveImport(file, match[1] ?? match[2]);
    if (!target) continue;
    const from = folderOf(file);
    const to = folderOf(target);
    if (from === to) continue;
    if (!edges.has(from)) edges.set(from, new Map());
    if (!edges.get(from).has(to)) edges.get(from).set(to, `${relative(root, file)} -> ${relative(root, target)}`);
  }
}

// Strongly connected components (Tarjan): a component of two or more folders
// is a set of folders that reach each other.
const folders = new Set([...edges.keys(), ...[...edges.values()].flatMap((to) => [...to.keys()])]);
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const groups = [];
let next = 0;
const visit = (folder) => {
  index.set(folder, next);
  low.set(folder, next);
  next++;
  stack.push(folder);
  onStack.add(folder);
  for (const to of edges.get(folder)?.keys() ?? []) {
    if (!index.has(to)) {
      visit(to);
      low.set(folder, Math.min(low.get(folder), low.get(to)));
    } else if (onStack.has(to)) low.set(folder, Math.min(low.get(folder), index.get(to)));
  }
  if (low.get(folder) !== index.get(folder)) return;
  const group = [];
  let member;
  do {
    member = stack.pop();
    onStack.delete(member);
    group.push(member);
  } while (member !== folder);
  if (group.length > 1) groups.push(group.sort());
};
for (const folder of folders) if (!index.has(folder)) visit(folder);

const edgeCount = [...edges.values()].reduce((sum, to) => sum + to.size, 0);
console.log(`${files.length} files, ${folders.size} folders, ${edgeCount} folder edges`);
if (process.env.VERBOSE) for (const to of edges.values()) for (const why of to.values()) console.log(`  ${why}`);
if (groups.length === 0) console.log("no two folders reach each other");
for (const group of groups) {
  console.log(`folders that reach each other: ${group.join(", ")}`);
  for (const from of group) for (const [to, why] of edges.get(from) ?? []) if (group.includes(to)) console.log(`  ${why}`);
}
process.exit(groups.length === 0 ? 0 : 1);
