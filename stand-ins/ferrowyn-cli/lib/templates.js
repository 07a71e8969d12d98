// File texts the tool writes. Values from the command line go into code
// through JSON.stringify, so a quote in a description cannot break the file.

export const CALCULATOR_IMPORT = "import { CalculatorModule } from './modules/calculator/calculator.module.js';";

const q = (s) => JSON.stringify(String(s));

export function packageName(projectName) {
  const base = String(projectName)
    .split("/")
    .pop()
    .toLowerCase()
    .replace(/[^a-z0-9._~-]+/g, "-")
    .replace(/^[._-]+/, "")
    .slice(0, 214);
  return base || "ferrowyn-project";
}

export function pascalCase(name) {
  const words = String(name).split(/[^A-Za-z0-9]+/).filter(Boolean);
  const joined = words.map((w) => w[0].toUpperCase() + w.slice(1)).join("");
  if (!joined) return "Generated";
  return /^[0-9]/.test(joined) ? `M${joined}` : joined;
}

export function camelCase(name) {
  const p = pascalCase(name);
  return p[0].toLowerCase() + p.slice(1);
}

export function packageJson({ name, description, author, template }) {
  const pkg = {
    name: packageName(name),
    version: "0.1.0",
    description,
    author,
    type: "module",
    main: "dist/index.js",
    scripts: {
      dev: "tsx watch src/index.ts",
      start: "tsx src/index.ts",
      build: "tsc",
      typecheck: "tsc --noEmit",
    },
    ferrowyn: { template },
    dependencies: {
      "@ferrowyn/core": "^1.0.0",
    },
    devDependencies: {
      "@types/node": "^20.11.0",
      tsx: "^4.7.0",
      typescript: "^5.4.0",
    },
  };
  return JSON.stringify(pkg, null, 2) + "\n";
}

export const tsconfig =
  JSON.stringify(
    {
      compilerOptions: {
        target: "ES2022",
        module: "NodeNext",
        moduleResolution: "NodeNext",
        strict: true,
        experimentalDecorators: true,
        esModuleInterop: true,
        skipLibCheck: true,
        forceConsistentCasingInFileNames: true,
        outDir: "dist",
        rootDir: "src",
        types: ["node"],
      },
      include: ["src/**/*"],
    },
    null,
    2,
  ) + "\n";

export function indexTs({ name, auth }) {
  const lines = [];
  lines.push(auth ? "import { FerrowynFactory, OAuthModule } from '@ferrowyn/core';" : "import { FerrowynFactory } from '@ferrowyn/core';");
  lines.push("import { AppModule } from './app.module.js';");
  lines.push("");
  lines.push("async function bootstrap(): Promise<void> {");
  lines.push("  const app = await FerrowynFactory.create(AppModule, {");
  lines.push(`    name: ${q(name)},`);
  lines.push("    version: '0.1.0',");
  if (auth) {
    lines.push("    modules: [");
    lines.push("      OAuthModule.forRoot({");
    lines.push("        resourceUri: process.env.RESOURCE_URI,");
    lines.push("        authorizationServerUrl: process.env.AUTH_SERVER_URL,");
    lines.push("      }),");
    lines.push("    ],");
  }
  lines.push("  });");
  lines.push("  await app.listen({ transport: 'stdio' });");
  lines.push("}");
  lines.push("");
  lines.push("bootstrap().catch((error: unknown) => {");
  lines.push("  console.error('Failed to start server:', error);");
  lines.push("  process.exit(1);");
  lines.push("});");
  return lines.join("\n") + "\n";
}

export const appModuleTs = `import { Module } from '@ferrowyn/core';
${CALCULATOR_IMPORT}

@Module({
  name: 'app',
  description: 'Application module',
  imports: [CalculatorModule],
})
export class AppModule {}
`;

export const calculatorModuleTs = `import { Module } from '@ferrowyn/core';
import { CalculatorTools } from './calculator.tools.js';

@Module({
  name: 'calculator',
  description: 'Example module with arithmetic tools',
  controllers: [CalculatorTools],
})
export class CalculatorModule {}
`;

export const calculatorToolsTs = `import { ToolDecorator as Tool, z, ExecutionContext, Injectable } from '@ferrowyn/core';

const pair = z.object({
  a: z.number().describe('First operand'),
  b: z.number().describe('Second operand'),
});

type Pair = z.infer<typeof pair>;

@Injectable()
export class CalculatorTools {
  @Tool({ name: 'add', description: 'Add two numbers', inputSchema: pair })
  async add(input: Pair, ctx: ExecutionContext) {
    ctx.logger.info('add', input);
    return { result: input.a + input.b };
  }

  @Tool({ name: 'subtract', description: 'Subtract the second number from the first', inputSchema: pair })
  async subtract(input: Pair, ctx: ExecutionContext) {
    ctx.logger.info('subtract', input);
    return { result: input.a - input.b };
  }

  @Tool({ name: 'multiply', description: 'Multiply two numbers', inputSchema: pair })
  async multiply(input: Pair, ctx: ExecutionContext) {
    ctx.logger.info('multiply', input);
    return { result: input.a * input.b };
  }

  @Tool({ name: 'divide', description: 'Divide the first number by the second', inputSchema: pair })
  async divide(input: Pair, ctx: ExecutionContext) {
    if (input.b === 0) throw new Error('Division by zero');
    return { result: input.a / input.b };
  }
}
`;

export const gitignore = "node_modules/\ndist/\n.env\n*.log\n";

export function readme({ name, description }) {
  return `# ${name}\n\n${description}\n\n## Run\n\n    npm install\n    npx tsx src/index.ts\n`;
}

export const authEnvExample = "RESOURCE_URI=http://localhost:3000\nAUTH_SERVER_URL=http://localhost:9000\n";

export function guardTs(name) {
  const id = camelCase(name);
  return `import type { ExecutionContext, Guard } from '@ferrowyn/core';

/**
 * Lets a call through when the client sent a token or an API key in the
 * call's _meta (the request's own, or its arguments'). With API_KEY set, an
 * API key must match it.
 */
export const ${id}: Guard = (context: ExecutionContext) => {
  const { jwtToken, token, apiKey } = context.auth;
  if (process.env.API_KEY) return apiKey === process.env.API_KEY;
  return Boolean(jwtToken || token || apiKey);
};
`;
}

export function moduleFiles(moduleName) {
  const Class = pascalCase(moduleName);
  const m = moduleName;
  return {
    [`${m}.module.ts`]: `import { Module } from '@ferrowyn/core';
import { ${Class}Tools } from './${m}.tools.js';
import { ${Class}Resources } from './${m}.resources.js';
import { ${Class}Prompts } from './${m}.prompts.js';

@Module({
  name: ${q(m)},
  description: ${q(`${m} module`)},
  controllers: [${Class}Tools, ${Class}Resources, ${Class}Prompts],
})
export class ${Class}Module {}
`,
    [`${m}.tools.ts`]: `import { ToolDecorator as Tool, z, ExecutionContext, Injectable } from '@ferrowyn/core';

@Injectable()
export class ${Class}Tools {
  @Tool({ name: ${q(`${m.replace(/-/g, "_")}_ping`)}, description: 'Answers pong', inputSchema: z.object({}) })
  async ping(input: Record<string, never>, ctx: ExecutionContext) {
    ctx.logger.info('ping');
    return 'pong';
  }
}
`,
    [`${m}.resources.ts`]: `import { ResourceDecorator as Resource, ExecutionContext } from '@ferrowyn/core';

export class ${Class}Resources {
  @Resource({ uri: ${q(`${m}://info`)}, name: ${q(`${m} information`)}, mimeType: 'application/json' })
  async info(context: ExecutionContext) {
    return { type: 'text' as const, text: JSON.stringify({ module: ${q(m)} }) };
  }
}
`,
    [`${m}.prompts.ts`]: `import { PromptDecorator as Prompt, ExecutionContext } from '@ferrowyn/core';

export class ${Class}Prompts {
  @Prompt({ name: ${q(`${m}-help`)}, description: ${q(`Help with the ${m} module`)} })
  async help(args: Record<string, unknown>, context: ExecutionContext) {
    return [{ role: 'user' as const, content: { type: 'text' as const, text: ${q(`How do I use the ${m} module?`)} } }];
  }
}
`,
  };
}

export function toolTypesTs(names) {
  const union = names.length ? names.map((n) => q(n)).join(" | ") : "never";
  return `// Written by "ferrowyn generate types"; do not edit.
export type ToolName = ${union};
export const TOOL_NAMES = [${names.map((n) => q(n)).join(", ")}] as const;
`;
}
