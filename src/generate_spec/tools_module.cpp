#include "generate_spec/tools_module.h"

#include "generate_spec/identifiers.h"
#include "generate_spec/literal_escape.h"

namespace quillory::generate_spec {

namespace {

std::string zod_expression(const std::string& type) {
  if (type == "number" || type == "integer") return "z.number()";
  if (type == "boolean") return "z.boolean()";
  if (type == "array") return "z.array(z.unknown())";
  if (type == "object") return "z.record(z.unknown())";
  return "z.string()";
}

std::vector<const ApiParameter*> query_parameters(const ParsedApi& api) {
  std::vector<const ApiParameter*> out;
  for (const auto& p : api.parameters)
    if (p.in == "query") out.push_back(&p);
  return out;
}

// The request function. Path values arrive encoded (see path_template_text);
// the operation path is resolved below the base URL so a base such as
// "https://host/v2" keeps its "/v2".
void write_request_function(std::string& out, const std::string& auth) {
  out +=
      "async function makeRequest(\n"
      "  method: string,\n"
      "  path: string,\n"
      "  params?: Record<string, unknown>,\n"
      "  body?: unknown\n"
      "): Promise<unknown> {\n"
      "  const base = BASE_URL.endsWith('/') ? BASE_URL : BASE_URL + '/';\n"
      "  const url = new URL('./' + path.replace(/^\\/+/, ''), base);\n"
      "  \n"
      "  if (params) {\n"
      "    Object.entries(params).forEach(([key, value]) => {\n"
      "      if (value !== undefined) {\n"
      "        url.searchParams.append(key, String(value));\n"
      "      }\n"
      "    });\n"
      "  }\n"
      "  \n"
      "  const headers: Record<string, string> = {\n"
      "    'Content-Type': 'application/json',\n"
      "  };\n"
      "  \n";
  if (auth == "bearer") {
    out +=
        "  if (process.env.API_BEARER_TOKEN) {\n"
        "    headers['Authorization'] = `Bearer ${process.env.API_BEARER_TOKEN}`;\n"
        "  }\n";
  } else if (auth == "api-key") {
    out +=
        "  if (process.env.API_KEY) {\n"
        "    headers['X-API-Key'] = process.env.API_KEY;\n"
        "  }\n";
  }
  out +=
      "  \n"
      "  const response = await fetch(url.toString(), {\n"
      "    method,\n"
      "    headers,\n"
      "    body: body ? JSON.stringify(body) : undefined,\n"
      "  });\n"
      "  \n"
      "  if (!response.ok) {\n"
      "    throw new Error(`HTTP ${response.status}: ${response.statusText}`);\n"
      "  }\n"
      "  \n"
      "  return response.json();\n"
      "}\n"
      "\n";
}

void write_tool(std::string& out, const ParsedApi& api, const GenerationFeatures& f) {
  std::string tool = tool_name(api);
  std::string method = escape_single(api.method);
  auto query = query_parameters(api);

  out += "\n  @Tool({\n";
  out += "    name: '" + escape_single(tool) + "',\n";
  if (api.description)
    out += "    description: `" + escape_template(*api.description) + "`,\n";
  else if (api.summary)
    out += "    description: `" + escape_template(*api.summary) + "`,\n";
  else
    out += "    description: '" + method + " " + escape_single(api.path) + "',\n";
  out += "    inputSchema: " + input_schema_text(api) + "\n";
  out += "  })\n";
  if (f.auth != "none") out += "  @UseGuards(auth)\n";
  if (f.caching) out += "  @Cache({ ttl: 60 })\n";
  if (f.rate_limiting) out += "  @RateLimit({ requests: 100, window: '1m' })\n";
  out += "  async " + method_name(tool) + "(input: any, ctx: ExecutionContext) {\n";
  out += "    ctx.logger.info('" + method + " " + escape_single(tool) + "', { path: '" + escape_single(api.path) +
         "' });\n";
  out += "    \n";
  out += "    const path = `" + path_template_text(api) + "`;\n";
  out += "    \n";
  if (!query.empty()) {
    out += "    const queryParams: Record<string, unknown> = {};\n";
    for (const ApiParameter* p : query) {
      std::string id = sanitize_identifier(p->name);
      out +=
          "    if (input." + id + " !== undefined) queryParams['" + escape_single(p->name) + "'] = input." + id + ";\n";
    }
    out += "    \n";
  }
  std::string params = query.empty() ? "undefined" : "queryParams";
  if (api.request_body) {
    out += "    const body = input.body;\n";
    out += "    \n";
    out += "    return makeRequest('" + method + "', path, " + params + ", body);\n";
  } else {
    out += "    return makeRequest('" + method + "', path, " + params + ");\n";
  }
  out += "  }\n";
}

}  // namespace

std::string input_schema_text(const ParsedApi& api) {
  std::vector<std::string> entries;
  for (const auto& p : api.parameters) {
    std::string e = "      " + sanitize_identifier(p.name) + ": " + zod_expression(p.type);
    if (!p.required) e += ".optional()";
    entries.push_back(std::move(e));
  }
  if (api.request_body) entries.push_back("      body: z.record(z.unknown())");
  if (entries.empty()) return "z.object({})";
  std::string out = "z.object({\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out += entries[i];
    if (i + 1 < entries.size()) out += ",";
    out += "\n";
  }
  return out + "    })";
}

std::string path_template_text(const ParsedApi& api) {
  // Literal pieces of the escaped path, and the inserted expressions, which
  // are never searched again.
  struct Piece {
    std::string text;
    bool live;
  };
  std::vector<Piece> pieces{{escape_template(api.path), false}};
  for (const auto& p : api.parameters) {
    if (p.in != "path") continue;
    std::string needle = "{" + escape_template(p.name) + "}";
    std::string expr = "${encodeURIComponent(String(input." + sanitize_identifier(p.name) + "))}";
    std::vector<Piece> next;
    for (auto& piece : pieces) {
      if (piece.live) {
        next.push_back(std::move(piece));
        continue;
      }
      size_t start = 0, at;
      while ((at = piece.text.find(needle, start)) != std::string::npos) {
        next.push_back({piece.text.substr(start, at - start), false});
        next.push_back({expr, true});
        start = at + needle.size();
      }
      next.push_back({piece.text.substr(start), false});
    }
    pieces = std::move(next);
  }
  std::string out;
  for (const auto& piece : pieces) out += piece.text;
  return out;
}

std::string generate_tools_module(std::string_view group, const std::vector<const ParsedApi*>& apis,
                                  const GenerationConfig& config) {
  const GenerationFeatures& f = config.features;
  std::string out = "import { ToolDecorator as Tool, z, ExecutionContext, Injectable } from '@ferrowyn/core';\n";
  if (f.auth != "none") {
    out += "import { auth } from '../../guards/auth.js';\n";
    out += "import { UseGuards } from '@ferrowyn/core';\n";
  }
  if (f.caching) out += "import { Cache } from '@ferrowyn/core';\n";
  if (f.rate_limiting) out += "import { RateLimit } from '@ferrowyn/core';\n";
  out += "\n";
  out += "const BASE_URL = process.env." + env_prefix(group) + "_BASE_URL || '" + escape_single(config.spec.base_url) +
         "';\n\n";
  write_request_function(out, f.auth);
  out += "/**\n";
  out += " * " + escape_comment(group) + " Tools\n";
  out += " */\n";
  out += "@Injectable()\n";
  out += "export class " + class_prefix(group) + "Tools {\n";
  for (const ParsedApi* api : apis) write_tool(out, *api, f);
  out += "}\n";
  return out;
}

}  // namespace quillory::generate_spec
