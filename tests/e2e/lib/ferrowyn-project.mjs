// A Ferrowyn project folder the connect dialog accepts, made from
// tests/fixtures/ferrowyn-project: its package.json names @ferrowyn/core and
// `npx tsx src/index.ts` runs it without a network, through links to the
// framework stand-in and to the tsx stand-in.
import { cpSync, mkdirSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { repo } from "./program.mjs";

export function makeFerrowynProject(parent, name) {
  const folder = join(parent, name);
  cpSync(join(repo, "tests/fixtures/ferrowyn-project"), folder, { recursive: true });
  linkFerrowynStandIns(folder);
  return folder;
}

/** What `npm install` would put into a project, from the stand-ins. */
export function linkFerrowynStandIns(folder) {
  mkdirSync(join(folder, "node_modules/@ferrowyn"), { recursive: true });
  mkdirSync(join(folder, "node_modules/.bin"), { recursive: true });
  symlinkSync(join(repo, "stand-ins/ferrowyn-core"), join(folder, "node_modules/@ferrowyn/core"));
  symlinkSync(join(repo, "tests/fixtures/tsx-stand-in/tsx.mjs"), join(folder, "node_modules/.bin/tsx"));
}
