#include "generate_spec/tools_module.h"

#include <algorithm>
#include <cctype>

#include "generate_spec/env_example.h"
#include "generate_spec/grouping.h"
#include "generate_spec/identifiers.h"
#include "generate_spec/literal_escape.h"

namespace quillory::generate_spec {

namespace {

const char* const kJson = "application/json";

std::string zod_expression(const std::string& type) {
  if (type == "number" || type == "integer") return "z.number()";
  if (type == "boolean") return "z.boolean()";
  if (type == "array") return "z.array(z.unknown())";
  if (type == "object") return "z.record(z.unknown())";
  return "z.string()";
}

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The body's own kind: a JSON schema's type for OpenAPI sources, the
// example body's JSON kind for Postman ones; an object when unknown.
std::string body_expression(const RequestBody& body, const std::string& source) {
  if (!body.schema) return "z.record(z.unknown())";
  const json& s = *body.schema;
  if (source == "postman") {
    if (s.is_array()) return "z.array(z.unknown())";
    if (s.is_string()) return "z.string()";
    if (s.is_number()) return "z.number()";
    if (s.is_boolean()) return "z.boolean()";
    return "z.record(z.unknown())";
  }
  if (!s.is_object()) return "z.record(z.unknown())";
  auto type = s.find("type");
  std::string t;
  if (type != s.end() && type->is_string()) t = type->get<std::string>();
  if (type != s.end() && type->is_array())  // 3.1: ["string", "null"]
    for (const auto& e : *type)
      if (e.is_string() && e != "null") {
        t = e.get<std::string>();
        break;
      }
  if (t == "string" || t == "number" || t == "integer" || t == "boolean" || t == "array") return zod_expression(t);
  return "z.record(z.unknown())";
}

// "{name}" placeholders of a path template, in order ("${...}" is text, not
// a placeholder).
std::vector<std::string> placeholders(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = path.find('{', at)) != std::string::npos) {
    size_t end = path.find('}', at + 1);
    if (end == std::string::npos) break;
    std::string name = path.substr(at + 1, end - at - 1);
    bool dollar = at > 0 && path[at - 1] == '$';
    if (!dollar && !name.empty() && name.find('{') == std::string::npos &&
        std::find(out.begin(), out.end(), name) == out.end())
      out.push_back(name);
    at = end + 1;
  }
  return out;
}

std::string unique_name(const std::string& base, std::vector<std::string>& taken) {
  std::string name = base;
  for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
    name = base + "_" + std::to_string(n);
  taken.push_back(name);
  return name;
}

// The value of a path field: its default when the caller gives none.
std::string path_value(const ToolField& f) {
  std::string value = "input." + f.field;
  if (f.param.default_value && !f.param.default_value->is_null())
    value = "(" + value + " ?? " + f.param.default_value->dump(-1, ' ', true, json::error_handler_t::replace) + ")";
  return "${encodeURIComponent(String(" + value + "))}";
}

}  // namespace

bool sends_body(const ParsedApi& api) {
  if (!api.request_body) return false;
  std::string m = upper_ascii(api.method);
  return m != "GET" && m != "HEAD";
}

std::vector<ToolField> tool_fields(const ParsedApi& api) {
  std::vector<ApiParameter> merged;
  for (const auto& p : api.parameters) {
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const ApiParameter& m) { return m.name == p.name && m.in == p.in; });
    if (same != merged.end())
      *same = p;
    else
      merged.push_back(p);
  }
  for (const auto& name : placeholders(api.path)) {
    bool declared = std::any_of(merged.begin(), merged.end(),
                                [&](const ApiParameter& m) { return m.in == "path" && m.name == name; });
    if (!declared) merged.push_back(ApiParameter{name, "path", true, "string", std::nullopt, std::nullopt});
  }
  std::vector<std::string> taken;
  if (api.request_body) taken.push_back("body");
  std::vector<ToolField> out;
  for (auto& p : merged) {
    std::string base = sanitize_identifier(p.name);
    if (base.empty()) base = "param";
    std::string field = unique_name(base, taken);
    out.push_back(ToolField{std::move(p), std::move(field)});
  }
  return out;
}

std::string input_schema_text(const ParsedApi& api, const std::string& source) {
  std::vector<std::string> entries;
  for (const auto& f : tool_fields(api)) {
    std::string e = "      " + f.field + ": " + zod_expression(f.param.type);
    if (!f.param.required) e += ".optional()";
    entries.push_back(std::move(e));
  }
  // GET and HEAD requests carry no body, so one the document declares for
  // them is offered but never needed.
  if (api.request_body)
    entries.push_back("      body: " + body_expression(*api.request_body, source) +
                      (sends_body(api) ? "" : ".optional()"));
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
  for (const auto& f : tool_fields(api)) {
    if (f.param.in != "path") continue;
    std::string needle = "{" + escape_template(f.param.name) + "}";
    std::string expr = path_value(f);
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

namespace {

// The request function. Path values arrive encoded (see path_template_text);
// the operation path is resolved below the base URL so a base such as
// "https://host/v2" keeps its "/v2". A body goes out in the form its media
// type names, with that type; a request without one sends no Content-Type.
void write_request_function(std::string& out, const std::string& auth, const std::string& prefix) {
  out +=
      "async function makeRequest(\n"
      "  method: string,\n"
      "  path: string,\n"
      "  params?: Record<string, unknown>,\n"
      "  body?: unknown,\n"
      "  options: { contentType?: string; baseUrl?: string } = {}\n"
      "): Promise<unknown> {\n"
      "  const url = requestUrl(options.baseUrl ?? BASE_URL, path);\n"
      "  \n"
      "  if (params) {\n"
      "    Object.entries(params).forEach(([key, value]) => {\n"
      "      if (value !== undefined) {\n"
      "        url.searchParams.append(key, String(value));\n"
      "      }\n"
      "    });\n"
      "  }\n"
      "  \n"
      "  const headers: Record<string, string> = {};\n"
      "  const contentType = options.contentType ?? 'application/json';\n"
      "  const payload = body === undefined ? undefined : encodeBody(body, contentType);\n"
      "  // FormData sets its own multipart type with the boundary.\n"
      "  if (payload !== undefined && !(payload instanceof FormData)) {\n"
      "    headers['Content-Type'] = contentType;\n"
      "  }\n"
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
      "    body: payload,\n"
      "  });\n"
      "  \n"
      "  if (!response.ok) {\n"
      "    throw new Error(`HTTP ${response.status}: ${response.statusText}`);\n"
      "  }\n"
      "  \n"
      "  const text = await response.text();\n"
      "  if (text === '') return {};\n"
      "  try {\n"
      "    return JSON.parse(text);\n"
      "  } catch {\n"
      "    return text;\n"
      "  }\n"
      "}\n"
      "\n"
      "function requestUrl(base: string, path: string): URL {\n"
      "  let root: URL;\n"
      "  try {\n"
      "    root = new URL(base.endsWith('/') ? base : base + '/');\n"
      "  } catch {\n"
      "    throw new Error(\"Set " +
      prefix +
      "_BASE_URL to the API's address\");\n"
      "  }\n"
      "  if (root.protocol !== 'http:' && root.protocol !== 'https:') {\n"
      "    throw new Error(\"Set " +
      prefix +
      "_BASE_URL to the API's address\");\n"
      "  }\n"
      "  return new URL('./' + path.replace(/^\\/+/, ''), root);\n"
      "}\n"
      "\n"
      "function encodeBody(body: unknown, contentType: string): string | URLSearchParams | FormData {\n"
      "  const type = contentType.toLowerCase();\n"
      "  const fields = body !== null && typeof body === 'object' ? Object.entries(body) : [];\n"
      "  const field = (value: unknown) => (typeof value === 'string' ? value : JSON.stringify(value));\n"
      "  if (type.includes('x-www-form-urlencoded')) {\n"
      "    const form = new URLSearchParams();\n"
      "    for (const [key, value] of fields) if (value !== undefined) form.append(key, field(value));\n"
      "    return form;\n"
      "  }\n"
      "  if (type.startsWith('multipart/')) {\n"
      "    const form = new FormData();\n"
      "    for (const [key, value] of fields) if (value !== undefined) form.append(key, field(value));\n"
      "    return form;\n"
      "  }\n"
      "  if (typeof body === 'string' && !type.includes('json')) return body;\n"
      "  return JSON.stringify(body);\n"
      "}\n"
      "\n";
}

std::string tool_description(const ParsedApi& api) {
  // An empty description says less than the summary.
  if (api.description && !api.description->empty()) return "`" + escape_template(*api.description) + "`";
  if (api.summary && !api.summary->empty()) return "`" + escape_template(*api.summary) + "`";
  return "'" + escape_single(api.method) + " " + escape_single(api.path) + "'";
}

// The media type and base URL a tool passes when they are not the module's
// defaults: a form or other body type, a request with its own server.
std::string request_options(const ParsedApi& api, const GenerationConfig& config) {
  std::vector<std::string> parts;
  if (sends_body(api)) {
    std::string type = api.request_body->content_type;
    std::string lower = type;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A wildcard or missing type is sent as JSON.
    if (!type.empty() && lower != kJson && type.find('*') == std::string::npos)
      parts.push_back("contentType: '" + escape_single(type) + "'");
  }
  if (api.base_url != config.spec.base_url && is_absolute_http_url(api.base_url))
    parts.push_back("baseUrl: '" + escape_single(api.base_url) + "'");
  if (parts.empty()) return "";
  std::string out = "{ ";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out + " }";
}

void write_tool(std::string& out, const ParsedApi& api, const GenerationConfig& config, const std::string& tool,
                const std::string& method_id) {
  const GenerationFeatures& f = config.features;
  std::string method = escape_single(api.method);
  std::vector<ToolField> fields = tool_fields(api);
  std::vector<const ToolField*> query;
  for (const auto& field : fields)
    if (field.param.in == "query") query.push_back(&field);

  out += "\n  @Tool({\n";
  out += "    name: '" + escape_single(tool) + "',\n";
  out += "    description: " + tool_description(api) + ",\n";
  out += "    inputSchema: " + input_schema_text(api, config.spec.source) + "\n";
  out += "  })\n";
  if (f.auth != "none") out += "  @UseGuards(auth)\n";
  if (f.caching) out += "  @Cache({ ttl: 60 })\n";
  if (f.rate_limiting) out += "  @RateLimit({ requests: 100, window: '1m' })\n";
  out += "  async " + method_id + "(input: any, ctx: ExecutionContext) {\n";
  out += "    ctx.logger.info('" + method + " " + escape_single(tool) + "', { path: '" + escape_single(api.path) +
         "' });\n";
  out += "    \n";
  out += "    const path = `" + path_template_text(api) + "`;\n";
  out += "    \n";
  if (!query.empty()) {
    out += "    const queryParams: Record<string, unknown> = {};\n";
    for (const ToolField* q : query)
      out += "    if (input." + q->field + " !== undefined) queryParams['" + escape_single(q->param.name) +
             "'] = input." + q->field + ";\n";
    out += "    \n";
  }
  std::string params = query.empty() ? "undefined" : "queryParams";
  std::string options = request_options(api, config);
  if (sends_body(api)) {
    out += "    const body = input.body;\n";
    out += "    \n";
    out += "    return makeRequest('" + method + "', path, " + params + ", body" +
           (options.empty() ? "" : ", " + options) + ");\n";
  } else if (!options.empty()) {
    out += "    return makeRequest('" + method + "', path, " + params + ", undefined, " + options + ");\n";
  } else {
    out += "    return makeRequest('" + method + "', path, " + params + ");\n";
  }
  out += "  }\n";
}

}  // namespace

namespace {

std::string tools_text(std::string_view group, const std::string& cls, const std::vector<const ParsedApi*>& apis,
                       const std::vector<std::string>& names, const GenerationConfig& config) {
  const GenerationFeatures& f = config.features;
  std::string prefix = env_prefix(group);
  std::string out = "import { ToolDecorator as Tool, z, ExecutionContext, Injectable } from '@ferrowyn/core';\n";
  if (f.auth != "none") {
    out += "import { auth } from '../../guards/auth.js';\n";
    out += "import { UseGuards } from '@ferrowyn/core';\n";
  }
  if (f.caching) out += "import { Cache } from '@ferrowyn/core';\n";
  if (f.rate_limiting) out += "import { RateLimit } from '@ferrowyn/core';\n";
  out += "\n";
  out += "const BASE_URL = process.env." + prefix + "_BASE_URL || '" + escape_single(config.spec.base_url) + "';\n\n";
  write_request_function(out, f.auth, prefix);
  out += "/**\n";
  out += " * " + escape_comment(group) + " Tools\n";
  out += " */\n";
  out += "@Injectable()\n";
  out += "export class " + cls + "Tools {\n";
  // Methods are named after the tools; two names that read alike as methods
  // ("a_b", "a__b") are numbered.
  std::vector<std::string> methods;
  for (size_t i = 0; i < apis.size(); ++i) {
    std::string m = method_name(names[i]);
    std::string id = m;
    for (int n = 2; std::find(methods.begin(), methods.end(), id) != methods.end(); ++n) id = m + std::to_string(n);
    methods.push_back(id);
    write_tool(out, *apis[i], config, names[i], id);
  }
  out += "}\n";
  return out;
}

}  // namespace

std::string generate_tools_module(const ApiGroup& group, const GenerationConfig& config) {
  return tools_text(group.name, group.class_prefix, group.apis, group.tool_names, config);
}

std::string generate_tools_module(std::string_view group, const std::vector<const ParsedApi*>& apis,
                                  const GenerationConfig& config) {
  std::set<std::string> taken;
  return tools_text(group, class_prefix(group), apis, distinct_tool_names(apis, taken), config);
}

}  // namespace quillory::generate_spec
