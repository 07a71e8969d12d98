import nextVitals from "eslint-config-next/core-web-vitals";
import nextTs from "eslint-config-next/typescript";
import tseslint from "typescript-eslint";
import jsxA11y from "eslint-plugin-jsx-a11y";
import floors from "./eslint.floors.mjs";

const config = [
  { ignores: ["node_modules/**", "out/**", ".next/**", "next-env.d.ts"] },
  ...nextVitals,
  ...nextTs,
  ...tseslint.configs.recommended,
  ...floors,
  {
    // Whatever a pointer can open, a keyboard can too: the accessibility rules
    // as errors. Only the rules: the framework's config already brings the plugin.
    files: ["**/*.{js,jsx,mjs,ts,tsx,mts,cts}"],
    rules: {
      ...jsxA11y.flatConfigs.recommended.rules,
      // A label's text may sit two spans down (a title over its hint) and still name its control.
      "jsx-a11y/label-has-associated-control": ["error", { depth: 3 }],
    },
  },
  {
    rules: {
      // Leaving a key out of a copy by destructuring it away is the idiom here.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
      // A static export with unoptimised images: the framework's image component adds nothing here.
      "@next/next/no-img-element": "off",
      // The browser's boxes carry the page's address as their title and hold the window: questions
      // and notices go through the program's own dialogs (ui/page-dialogs.tsx).
      "no-alert": "error",
      // A named region may take the focus: a pane that scrolls with nothing focusable inside
      // (a resource's text) is scrolled from the keyboard that way (ui/ScrollRegion.tsx).
      "jsx-a11y/no-noninteractive-tabindex": ["error", { tags: [], roles: ["tabpanel", "region"], allowExpressionValues: true }],
    },
  },
];

export default config;
