/*
 * Builds TypeScript source by joining fixed fragments with the names of one group. The group text
 * takes two forms: escape_single for quoted literals, and escape_comment for the heading comments.
 * Class prefix and module name are spliced in raw, so they must already be fit for identifiers,
 * import paths and quotes. The module text imports classes by name and file, so those names must
 * agree with the classes the other two functions emit and with the file names the pipeline writes.
 */
#include "generate_spec/module_templates.h"

#include "generate_spec/literal_escape.h"

namespace quillory::generate_spec {

namespace {

// The views are read before the call returns, so a temporary such as an escape_comment result may
// be passed directly: it lives until the end of the full expression.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

}  // namespace

// With prefix "PetStore" and module "pet-store" the first local import reads { PetStoreTools }
// from './pet-store.tools.js'. The ending is ".js" although the pipeline writes ".ts", because
// TypeScript resolves such a path to its source file.
std::string module_file_text(std::string_view class_prefix, std::string_view module, std::string_view group) {
  std::string g = escape_single(group);
  return cat({"import { Module } from '@ferrowyn/core';\n",
              "import { ",
              class_prefix,
              "Tools } from './",
              module,
              ".tools.js';\n",
              "import { ",
              class_prefix,
              "Resources } from './",
              module,
              ".resources.js';\n",
              "import { ",
              class_prefix,
              "Prompts } from './",
              module,
              ".prompts.js';\n",
              "\n",
              "@Module({\n",
              "  name: '",
              g,
              "',\n",
              "  description: '",
              g,
              " module generated from API spec',\n",
              "  controllers: [",
              class_prefix,
              "Tools, ",
              class_prefix,
              "Resources, ",
              class_prefix,
              "Prompts],\n",
              "})\n",
              "export class ",
              class_prefix,
              "Module {}\n"});
}

// The group also lands in a literal inside JSON.stringify. Escaping for the TypeScript quotes is
// enough there, as the JSON quoting is done when the generated code runs.
std::string resources_file_text(std::string_view group, std::string_view class_prefix, std::string_view scheme) {
  std::string g = escape_single(group);
  return cat({"import { ResourceDecorator as Resource, ExecutionContext } from '@ferrowyn/core';\n",
              "\n",
              "/**\n",
              " * ",
              escape_comment(group),
              " Resources\n",
              " */\n",
              "export class ",
              class_prefix,
              "Resources {\n",
              "  @Resource({\n",
              "    uri: '",
              escape_single(scheme),
              "://info',\n",
              "    name: '",
              g,
              " Information',\n",
              "    description: 'General information about the ",
              g,
              " module',\n",
              "    mimeType: 'application/json',\n",
              "  })\n",
              "  async infoResource(context: ExecutionContext) {\n",
              "    return {\n",
              "      type: 'text' as const,\n",
              "      text: JSON.stringify({ module: '",
              g,
              "', status: 'active' }, null, 2),\n",
              "    };\n",
              "  }\n",
              "}\n"});
}

// The prompt's name comes from the module name, as in "pet-store-help", so it keeps to that name's
// plain characters; the sentences shown to people use the group text.
std::string prompts_file_text(std::string_view group, std::string_view class_prefix, std::string_view module) {
  std::string g = escape_single(group);
  return cat({"import { PromptDecorator as Prompt, ExecutionContext } from '@ferrowyn/core';\n",
              "\n",
              "/**\n",
              " * ",
              escape_comment(group),
              " Prompts\n",
              " */\n",
              "export class ",
              class_prefix,
              "Prompts {\n",
              "  @Prompt({\n",
              "    name: '",
              module,
              "-help',\n",
              "    description: 'Help with using the ",
              g,
              " tools',\n",
              "  })\n",
              "  async helpPrompt(args: Record<string, unknown>, context: ExecutionContext) {\n",
              "    return [\n",
              "      {\n",
              "        role: 'user' as const,\n",
              "        content: {\n",
              "          type: 'text' as const,\n",
              "          text: 'How can I use the ",
              g,
              " tools?',\n",
              "        },\n",
              "      },\n",
              "    ];\n",
              "  }\n",
              "}\n"});
}

}  // namespace quillory::generate_spec
