// The page's floors (web/README.md) as an import rule. Each floor folder is one
// unit; the folders are listed once, bottom to top, and a file may import only
// files of its own folder and of the folders listed before it: the one list is
// the order, so an import going up and a cycle between two folders both fail.
// Type-only imports, re-exports and dynamic import() count like any other import.
import { fileURLToPath } from "node:url";
import boundaries from "eslint-plugin-boundaries";

// Patterns and @/ paths are read from this folder, wherever ESLint is started.
const here = fileURLToPath(new URL(".", import.meta.url));

/** Each floor's name, then its folders bottom to top. */
export const FLOORS = [
  ["ground", ["native", "ui", "theme", "config", "navigation", "project-records"]],
  ["clients", ["clients/analytics", "clients/gateway", "clients/mcp-transport", "clients/auth", "clients/cloud", "clients/hot-reload", "clients/updates", "clients/spec-import", "clients/mcp"]],
  ["stores", ["stores/lumbra", "stores/projects"]],
  ["screen parts", ["widgets"]],
  ["screens", ["screens/updates", "screens/cloud", "screens/auth", "screens/hot-reload", "screens/spec-import", "screens/projects", "screens/tasks", "screens/resources", "screens/prompts", "screens/tools", "screens/voice", "screens/chat", "screens/test-cases", "screens/deploy", "screens/home", "screens/health", "screens/logs", "screens/skills", "screens/settings"]],
  ["frame", ["shell"]],
  ["routes", ["app"]],
];

/** The folders bottom to top; a file belongs to the folder its path starts with. */
const FOLDERS = FLOORS.flatMap(([, folders]) => folders);

const floors = [
  {
    files: ["**/*.{ts,tsx,mjs,js}"],
    // Tests reach across floors to set up what they check; the rule keeps the program's own imports.
    ignores: ["**/test/**", "**/*.test.*", "e2e/**", "test-support/**", "scripts/**", "*.config.*", "eslint.*.mjs"],
    plugins: { boundaries },
    settings: {
      "boundaries/root-path": here,
      "boundaries/elements": [{ type: "folder", pattern: "*", capture: ["folder"] }],
      "boundaries/files": FOLDERS.map((folder) => ({ pattern: `${folder}/**`, category: folder })),
      "boundaries/files-single-match": true,
      "boundaries/dependency-nodes": ["import", "export", "dynamic-import"],
      "import/resolver": { typescript: { alwaysTryTypes: true, project: `${here}tsconfig.json` }, node: true },
    },
    rules: {
      "boundaries/dependencies": [
        2,
        {
          default: "disallow",
          message:
            'Imports go down the floors of web/README.md: "{{ from.file.categories.[0] }}" may not import "{{ to.file.categories.[0] }}" ({{ to.file.path }})',
          // An import of a local file no folder names fails too, so a new folder must be given its place.
          checkInternals: true,
          checkUnknownLocals: true,
          policies: FOLDERS.map((folder, index) => ({
            from: { file: { categories: folder } },
            allow: { to: { file: { categories: FOLDERS.slice(0, index + 1) } } },
          })),
        },
      ],
    },
  },
];

export default floors;
