// The page's floors (web/README.md) as an import rule. A unit is a folder or,
// where a folder holds parts of two floors, the named files of one part. The
// units are listed once, bottom to top, and a file may import only files of
// its own unit and of the units listed before it: the one list is the order,
// so an import going up and a cycle between two units both fail. Type-only
// imports, re-exports and dynamic import() count like any other import.
import { fileURLToPath } from "node:url";
import boundaries from "eslint-plugin-boundaries";

// Patterns and @/ paths are read from this folder, wherever ESLint is started.
const here = fileURLToPath(new URL(".", import.meta.url));

/** Each floor's name, then its units bottom to top: [unit, file patterns]. */
export const FLOORS = [
  [
    "ground",
    [
      ["theme", ["theme/**"]],
      ["shell-theme", ["shell/theme.tsx"]],
      ["native", ["native/**"]],
      ["ui", ["ui/**"]],
      ["stores-settings", ["stores/build-settings.ts", "stores/chat-settings.ts"]],
      ["projects-types", ["projects/types.ts"]],
    ],
  ],
  [
    "clients",
    [
      ["analytics", ["analytics/**"]],
      ["gateway", ["gateway/**"]],
      [
        "mcp-transport",
        [
          "mcp/credentials.ts",
          "mcp/list-failures.ts",
          "mcp/mcp-manager.ts",
          "mcp/native.ts",
          "mcp/server-gone.ts",
          "mcp/shared-lists.ts",
          "mcp/tool-result.ts",
          "mcp/traffic-log.ts",
          "mcp/types.ts",
        ],
      ],
      [
        "auth-client",
        [
          "auth/card-actions.ts",
          "auth/card-view.ts",
          "auth/challenge.ts",
          "auth/discovery.ts",
          "auth/finish.ts",
          "auth/flow.ts",
          "auth/pending.ts",
          "auth/pkce.ts",
          "auth/requests.ts",
          "auth/sign-in-store.ts",
          "auth/step-up.ts",
        ],
      ],
      ["cloud-client", ["cloud/*.ts"]],
      ["hot-reload-client", ["hot-reload/client.ts"]],
      ["updates-client", ["updates/*.ts"]],
      [
        "spec-import-parsers",
        [
          "spec-import/body.ts",
          "spec-import/collections.ts",
          "spec-import/fetch.ts",
          "spec-import/openapi.ts",
          "spec-import/parse.ts",
          "spec-import/postman.ts",
          "spec-import/types.ts",
          "spec-import/values.ts",
        ],
      ],
      ["mcp", ["mcp/**"]],
    ],
  ],
  [
    "stores",
    [
      ["stores", ["stores/**"]],
      ["gateway-models", ["gateway/models.ts"]],
      ["projects-store", ["projects/*.ts"]],
      ["mcp-automation", ["mcp/automation.ts", "mcp/AutomationHook.tsx"]],
    ],
  ],
  [
    "screens",
    [
      ["updates", ["updates/**"]],
      ["cloud", ["cloud/**"]],
      ["auth", ["auth/**"]],
      ["hot-reload", ["hot-reload/**"]],
      ["spec-import", ["spec-import/**"]],
      ["projects", ["projects/**"]],
      ["tasks", ["tasks/**"]],
      ["widgets", ["widgets/**"]],
      ["resources", ["resources/**"]],
      ["prompts", ["prompts/**"]],
      ["tools", ["tools/**"]],
      ["voice", ["voice/**"]],
      ["chat", ["chat/**"]],
      ["test-cases", ["test-cases/**"]],
      ["deploy", ["deploy/**"]],
      ["home", ["home/**"]],
      ["health", ["health/**"]],
      ["logs", ["logs/**"]],
      ["skills", ["skills/**"]],
      ["settings", ["settings/**"]],
    ],
  ],
  ["frame", [["shell", ["shell/**"]]]],
  ["routes", [["app", ["app/**"]]]],
];

/** The units bottom to top; a file belongs to the first unit one of whose patterns it matches. */
const UNITS = FLOORS.flatMap(([, units]) => units);
const byName = UNITS.filter(([, patterns]) => patterns.every((p) => !p.includes("**")));
const byFolder = UNITS.filter(([, patterns]) => patterns.some((p) => p.includes("**")));

const floors = [
  {
    files: ["**/*.{ts,tsx,mjs,js}"],
    // Tests reach across floors to set up what they check; the rule keeps the program's own imports.
    ignores: ["**/test/**", "**/*.test.*", "e2e/**", "test-support/**", "scripts/**", "*.config.*", "eslint.*.mjs"],
    plugins: { boundaries },
    settings: {
      "boundaries/root-path": here,
      "boundaries/elements": [{ type: "folder", pattern: "*", capture: ["folder"] }],
      "boundaries/files": [...byName, ...byFolder].flatMap(([category, patterns]) =>
        patterns.map((pattern) => ({ pattern, category })),
      ),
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
          // Imports inside one folder are checked too, since a folder may hold two units, and
          // so is an import of a local file no unit names.
          checkInternals: true,
          checkUnknownLocals: true,
          policies: UNITS.map(([unit], index) => ({
            from: { file: { categories: unit } },
            allow: { to: { file: { categories: UNITS.slice(0, index + 1).map(([below]) => below) } } },
          })),
        },
      ],
    },
  },
];

export default floors;
