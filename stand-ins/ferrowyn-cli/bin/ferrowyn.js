#!/usr/bin/env node
// ferrowyn: creates Ferrowyn projects and generates code inside them.
//
//   ferrowyn init NAME [--template typescript-starter|typescript-auth] [--description D] [--author A]
//   ferrowyn generate guard NAME [--force]
//   ferrowyn generate module NAME [--force]
//   ferrowyn generate types
//
// "init" installs the new project's dependencies with npm unless
// FERROWYN_CLI_SKIP_INSTALL=1. Switches for tests of programs that drive
// this tool (all off unless set):
//   FERROWYN_CLI_RECORD=FILE      append {argv, cwd, stdin} as one JSON line (stdin is read to its end)
//   FERROWYN_CLI_STDERR_BYTES=N   write about N bytes of lines to stderr before anything else
//   FERROWYN_CLI_SAMPLE_LINES=1   write a fixed set of lines (CRLF, invalid UTF-8, "Error", "warn", ...)
//   FERROWYN_CLI_EXIT=N           stop with exit status N before doing anything
//   FERROWYN_CLI_NO_FOLDER=1      "init" exits 0 without creating the folder
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as t from "../lib/templates.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const version = JSON.parse(fs.readFileSync(path.join(here, "..", "package.json"), "utf8")).version;
const TEMPLATES = ["typescript-starter", "typescript-auth"];

const out = (line) => process.stdout.write(line + "\n");
const err = (line) => process.stderr.write(line + "\n");

function fail(message, code = 1) {
  err(`Error: ${message}`);
  process.exit(code);
}

// Every option takes the next argument as its value, even one starting with "-".
function parseArgs(argv, valued, flags) {
  const positional = [];
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (valued.includes(a)) {
      if (i + 1 >= argv.length) fail(`option ${a} needs a value`);
      options[a.slice(2)] = argv[++i];
    } else if (flags.includes(a)) {
      options[a.slice(2)] = true;
    } else if (a.startsWith("--")) {
      fail(`unknown option ${a}`);
    } else {
      positional.push(a);
    }
  }
  return { positional, options };
}

function readAllStdin() {
  const chunks = [];
  const buf = Buffer.alloc(65536);
  for (;;) {
    let n;
    try {
      n = fs.readSync(0, buf, 0, buf.length, null);
    } catch (e) {
      if (e.code === "EAGAIN") continue;
      if (e.code === "EOF") break;
      break;
    }
    if (n === 0) break;
    chunks.push(Buffer.from(buf.subarray(0, n)));
  }
  return Buffer.concat(chunks).toString("utf8");
}

function testSwitches(argv) {
  const env = process.env;
  if (env.FERROWYN_CLI_RECORD) {
    const record = { argv, cwd: process.cwd(), stdin: readAllStdin() };
    fs.appendFileSync(env.FERROWYN_CLI_RECORD, JSON.stringify(record) + "\n");
  }
  if (env.FERROWYN_CLI_STDERR_BYTES) {
    const total = Number(env.FERROWYN_CLI_STDERR_BYTES);
    let written = 0;
    for (let i = 0; written < total; i++) {
      const line = `filler line ${String(i).padStart(6, "0")} ${"x".repeat(100)}\n`;
      fs.writeSync(2, line);
      written += line.length;
    }
  }
  if (env.FERROWYN_CLI_SAMPLE_LINES) {
    fs.writeSync(1, "sample out 1\n");
    fs.writeSync(1, "sample crlf\r\n");
    fs.writeSync(1, Buffer.from([0xff, 0xfe, 0x20, 0x62, 0x61, 0x64, 0x0a]));
    fs.writeSync(1, "sample out 2\n");
    fs.writeSync(2, "Error: sample failure\n");
    fs.writeSync(2, "ERROR in capitals only\n");
    fs.writeSync(2, "npm warn sample warning\n");
    fs.writeSync(2, "plain sample note\n");
    fs.writeSync(2, "a TypeError inside\n");
  }
  if (env.FERROWYN_CLI_EXIT) {
    err("Stopping as FERROWYN_CLI_EXIT asks");
    process.exit(Number(env.FERROWYN_CLI_EXIT));
  }
}

function writeFiles(root, files) {
  for (const [rel, text] of Object.entries(files)) {
    const file = path.join(root, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
}

function init(argv) {
  const { positional, options } = parseArgs(argv, ["--template", "--description", "--author"], ["--force"]);
  const name = positional[0];
  if (name === undefined || name === "") fail("a project name is needed: ferrowyn init NAME");
  const template = options.template ?? "typescript-starter";
  if (!TEMPLATES.includes(template)) fail(`unknown template "${template}" (known: ${TEMPLATES.join(", ")})`);
  const description = options.description ?? `${name} MCP server`;
  const author = options.author ?? "";
  const root = path.resolve(process.cwd(), name);

  out(`Ferrowyn CLI ${version}`);
  out(`Creating project ${name} from template ${template}`);
  if (process.env.FERROWYN_CLI_NO_FOLDER) {
    out("Done.");
    return;
  }
  if (fs.existsSync(root) && fs.readdirSync(root).length > 0 && !options.force) {
    fail(`directory ${root} already exists and is not empty`);
  }
  const auth = template === "typescript-auth";
  const files = {
    "package.json": t.packageJson({ name, description, author, template }),
    "tsconfig.json": t.tsconfig,
    ".gitignore": t.gitignore,
    "README.md": t.readme({ name, description }),
    "src/index.ts": t.indexTs({ name, auth }),
    "src/app.module.ts": t.appModuleTs,
    "src/modules/calculator/calculator.module.ts": t.calculatorModuleTs,
    "src/modules/calculator/calculator.tools.ts": t.calculatorToolsTs,
  };
  if (auth) {
    files[".env.example"] = t.authEnvExample;
    files["src/guards/auth.ts"] = t.guardTs("auth");
  }
  writeFiles(root, files);
  for (const rel of Object.keys(files)) out(`  created ${rel}`);

  if (process.env.FERROWYN_CLI_SKIP_INSTALL) {
    out("Skipping dependency installation");
  } else {
    out("Installing dependencies with npm...");
    // npm's own lines go straight to our streams.
    const npm = spawnSync("npm", ["install"], { cwd: root, stdio: ["ignore", "inherit", "inherit"] });
    if (npm.error || npm.status !== 0) {
      err(`warn: npm install did not finish (${npm.error ? npm.error.message : `status ${npm.status}`}); run it in ${root}`);
    }
  }
  out(`Project ${name} is ready in ${root}`);
}

function projectRoot() {
  const root = process.cwd();
  if (!fs.existsSync(path.join(root, "package.json"))) fail("not inside a Ferrowyn project (package.json not found)");
  return root;
}

function generate(argv) {
  const [kind, ...rest] = argv;
  if (kind === "types") {
    const root = projectRoot();
    const modules = path.join(root, "src", "modules");
    const names = [];
    if (fs.existsSync(modules)) {
      for (const dir of fs.readdirSync(modules).sort()) {
        const folder = path.join(modules, dir);
        if (!fs.statSync(folder).isDirectory()) continue;
        for (const file of fs.readdirSync(folder).sort()) {
          if (!file.endsWith(".tools.ts")) continue;
          const text = fs.readFileSync(path.join(folder, file), "utf8");
          for (const m of text.matchAll(/@Tool\(\{\s*name:\s*(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")/g)) {
            names.push((m[1] ?? m[2]).replace(/\\(.)/g, "$1"));
          }
        }
      }
    }
    writeFiles(root, { "src/types/tools.generated.ts": t.toolTypesTs(names) });
    out(`Generated types for ${names.length} tools in src/types/tools.generated.ts`);
    return;
  }
  const { positional, options } = parseArgs(rest, [], ["--force"]);
  const name = positional[0];
  if (!name) fail(`usage: ferrowyn generate ${kind ?? "guard|module|types"} NAME [--force]`);
  if (/[\/\\]|^\.\.?$/.test(name)) fail(`invalid name "${name}"`);
  const root = projectRoot();
  if (kind === "guard") {
    const rel = `src/guards/${name}.ts`;
    if (fs.existsSync(path.join(root, rel)) && !options.force) fail(`${rel} exists (use --force to replace it)`);
    writeFiles(root, { [rel]: t.guardTs(name) });
    out(`Generated guard ${rel}`);
  } else if (kind === "module") {
    const folder = `src/modules/${name}`;
    if (fs.existsSync(path.join(root, folder)) && !options.force) fail(`${folder} exists (use --force to replace it)`);
    const files = {};
    for (const [file, text] of Object.entries(t.moduleFiles(name))) files[`${folder}/${file}`] = text;
    writeFiles(root, files);
    out(`Generated module ${folder}`);
  } else {
    fail(`unknown generator "${kind}" (known: guard, module, types)`);
  }
}

const argv = process.argv.slice(2);
testSwitches(argv);
const [command, ...rest] = argv;
if (command === "--version" || command === "-v") out(version);
else if (command === "init") init(rest);
else if (command === "generate" || command === "g") generate(rest);
else {
  out("Usage: ferrowyn init NAME [--template typescript-starter|typescript-auth] [--description D] [--author A]");
  out("       ferrowyn generate guard|module NAME [--force]");
  out("       ferrowyn generate types");
  if (command !== "--help" && command !== "-h") process.exit(command === undefined ? 0 : 1);
}
