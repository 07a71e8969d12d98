import nextVitals from "eslint-config-next/core-web-vitals";
import nextTs from "eslint-config-next/typescript";
import tseslint from "typescript-eslint";
import floors from "./eslint.floors.mjs";

export default [
  { ignores: ["node_modules/**", "out/**", ".next/**", "next-env.d.ts"] },
  ...nextVitals,
  ...nextTs,
  ...tseslint.configs.recommended,
  ...floors,
];
