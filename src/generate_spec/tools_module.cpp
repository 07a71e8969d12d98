#include "generate_spec/tools_module.h"

#include <algorithm>
#include <cctype>
#include <set>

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

// Headers the HTTP client owns (the body's type and length, the host, the
// connection's own): a value given for one would contradict the request as
// sent, or make fetch refuse it.
bool managed_header(const std::string& name) {
  static const std::set<std::string> kManaged{
      "content-type", "content-length", "host", "connection", "transfer-encoding", "keep-alive",
      "upgrade",      "expect",         "te",   "trailer",    "proxy-connection"};
  return kManaged.count(lower_text(name)) > 0;
}

// An HTTP token: what a header or cookie name may be on the wire.
bool is_token(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  return true;
}

// Whether the request function puts the key where this parameter goes
// (header names compare as HTTP compares them, regardless of case).
bool at_key_place(const ApiParameter& p, const std::optional<KeyPlace>& key) {
  if (!key || p.in != key->in) return false;
  return p.in == "header" ? lower_text(p.name) == lower_text(key->name) : p.name == key->name;
}

// A parameter that could never be sent as the document names it (a header
// the client owns, a name no header can have, a place no request has) is not
// offered at all, and neither is one the request function sets itself (the
// key's place, and Authorization, which the authentication setting carries
// and OpenAPI does not let a parameter define): every field a tool has
// reaches the request.
bool sendable(const ApiParameter& p, const std::optional<KeyPlace>& key) {
  if (at_key_place(p, key)) return false;
  if (p.in == "header") return is_token(p.name) && !managed_header(p.name) && lower_text(p.name) != "authorization";
  if (p.in == "cookie") return is_token(p.name);
  return p.in == "path" || p.in == "query";
}

std::optional<KeyPlace> key_place(const std::string& type, const std::optional<std::string>& name,
                                  const std::optional<std::string>& in) {
  if (type != "api-key" && type != "apiKey") return std::nullopt;
  if (!name || !is_token(*name)) return std::nullopt;
  std::string place = in.value_or("header");
  if (place != "query" && place != "cookie") place = "header";
  return KeyPlace{*name, place};
}

// The module's place: the document's global key scheme, else the first key
// scheme it defines; "X-API-Key" only when it names none.
KeyPlace module_key_place(const GenerationConfig& config) {
  if (const auto& g = config.spec.global_auth)
    if (auto place = key_place(g->type, g->name, g->in)) return *place;
  for (const auto& [id, scheme] : config.spec.security_schemes)
    if (auto place = key_place(scheme.type, scheme.name, scheme.in)) return *place;
  return KeyPlace{"X-API-Key", "header"};
}

// An operation whose own key scheme differs from the module's.
std::optional<KeyPlace> own_key_place(const ParsedApi& api, const KeyPlace& module) {
  if (!api.auth) return std::nullopt;
  auto place = key_place(api.auth->type, api.auth->name, api.auth->in);
  if (!place || *place == module) return std::nullopt;
  return place;
}

// Where a tool's request carries the key, when the module sends one: the
// operation's own scheme, else the module's.
std::optional<KeyPlace> tool_key_place(const ParsedApi& api, const GenerationConfig& config, const KeyPlace& module) {
  if (config.features.auth != "api-key") return std::nullopt;
  return own_key_place(api, module).value_or(module);
}

}  // namespace

bool sends_body(const ParsedApi& api) {
  if (!api.request_body) return false;
  std::string m = upper_ascii(api.method);
  return m != "GET" && m != "HEAD";
}

std::vector<ToolField> tool_fields(const ParsedApi& api, const std::optional<KeyPlace>& key) {
  std::vector<ApiParameter> merged;
  for (const auto& p : api.parameters) {
    if (!sendable(p, key)) continue;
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

std::string input_schema_text(const ParsedApi& api, const std::string& source, const std::optional<KeyPlace>& key) {
  std::vector<std::string> entries;
  for (const auto& f : tool_fields(api, key)) {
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

std::string path_template_text(const ParsedApi& api, const std::optional<KeyPlace>& key) {
  // Literal pieces of the escaped path, and the inserted expressions, which
  // are never searched again.
  struct Piece {
    std::string text;
    bool live;
  };
  std::vector<Piece> pieces{{escape_template(api.path), false}};
  for (const auto& f : tool_fields(api, key)) {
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
// Header and cookie parameters go out when given, never over a header set
// here; a Cookie header parameter joins the cookies in the one Cookie
// header. A request that cannot be made names itself and its cause, with the
// URL's secrets masked.
void write_request_function(std::string& out, const std::string& auth, const std::string& prefix,
                            const std::vector<std::string>& secret_keys, const KeyPlace& key) {
  const bool api_key = auth == "api-key";
  out +=
      "async function makeRequest(\n"
      "  method: string,\n"
      "  path: string,\n"
      "  params?: Record<string, unknown>,\n"
      "  body?: unknown,\n"
      "  options: {\n"
      "    contentType?: string;\n"
      "    baseUrl?: string;\n"
      "    headers?: Record<string, unknown>;\n"
      "    cookies?: Record<string, unknown>;\n";
  if (api_key) out += "    apiKey?: { name: string; in: string };\n";
  out +=
      "  } = {}\n"
      "): Promise<unknown> {\n"
      "  const url = requestUrl(options.baseUrl ?? BASE_URL, path);\n"
      "  \n"
      "  if (params) {\n"
      "    Object.entries(params).forEach(([key, value]) => {\n"
      "      if (value !== undefined) {\n"
      "        url.searchParams.append(key, paramText(value));\n"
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
  }
  if (api_key) {
    // The key goes where the document's scheme says, under its name; the
    // caller's own parameter of that name gives way to it.
    out +=
        "  let cookies = Object.entries(options.cookies ?? {}).filter(([, value]) => value !== undefined);\n"
        "  const apiKey = options.apiKey ?? { name: '" +
        escape_single(key.name) + "', in: '" + key.in +
        "' };\n"
        "  if (process.env.API_KEY) {\n"
        "    const key = process.env.API_KEY;\n"
        "    if (apiKey.in === 'query') {\n"
        "      url.searchParams.set(apiKey.name, key);\n"
        "    } else if (apiKey.in === 'cookie') {\n"
        "      cookies = [[apiKey.name, key], ...cookies.filter(([name]) => name !== apiKey.name)];\n"
        "    } else {\n"
        "      headers[apiKey.name] = key;\n"
        "    }\n"
        "  }\n"
        "  \n";
  } else {
    out +=
        "  \n"
        "  const cookies = Object.entries(options.cookies ?? {}).filter(([, value]) => value !== undefined);\n";
  }
  out +=
      "  // One Cookie header: the cookies given one by one, then a Cookie header given whole.\n"
      "  const crumbs = cookies.map(([key, value]) => `${key}=${cookieText(value)}`);\n"
      "  const given: [string, unknown][] = [];\n"
      "  for (const [name, value] of Object.entries(options.headers ?? {})) {\n"
      "    if (value !== undefined && name.toLowerCase() === 'cookie') crumbs.push(paramText(value));\n"
      "    else given.push([name, value]);\n"
      "  }\n"
      "  if (crumbs.length > 0) given.unshift(['Cookie', crumbs.join('; ')]);\n"
      "  for (const [name, value] of given) {\n"
      "    const lower = name.toLowerCase();\n"
      "    if (value === undefined || Object.keys(headers).some((key) => key.toLowerCase() === lower)) continue;\n"
      "    headers[name] = paramText(value);\n"
      "  }\n"
      "  \n"
      "  let response: Response;\n"
      "  try {\n"
      "    response = await fetch(url.toString(), {\n"
      "      method,\n"
      "      headers,\n"
      "      body: payload,\n"
      "    });\n"
      "  } catch (error) {\n"
      "    throw new Error(`${method} ${shownUrl(url)} failed: ${failureCause(error, url)}`);\n"
      "  }\n"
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
      "    // A protocol-relative base (\"//host\") is taken as HTTPS.\n"
      "    const absolute = base.startsWith('//') ? `https:${base}` : base;\n"
      "    root = new URL(absolute.endsWith('/') ? absolute : absolute + '/');\n"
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
      "function paramText(value: unknown): string {\n"
      "  if (Array.isArray(value)) return value.map(paramText).join(',');\n"
      "  return value !== null && typeof value === 'object' ? JSON.stringify(value) : String(value);\n"
      "}\n"
      "\n"
      "// A cookie value goes as it is wherever the cookie grammar allows (a base64 key's\n"
      "// \"+\", \"/\" and \"=\" among it): servers need not decode cookies. Only what the\n"
      "// grammar forbids (controls, space, double quote, comma, semicolon, backslash and\n"
      "// anything beyond ASCII) is percent-encoded.\n"
      "function cookieText(value: unknown): string {\n"
      "  return paramText(value).replace(/[^\\x21\\x23-\\x2B\\x2D-\\x3A\\x3C-\\x5B\\x5D-\\x7E]/gu, (c) => "
      "encodeURIComponent(c));\n"
      "}\n"
      "\n"
      "// Query values that carry credentials, shown masked in errors.\n"
      "const SECRET_QUERY_KEYS = new Set<string>([";
  for (size_t i = 0; i < secret_keys.size(); ++i) out += (i ? ", '" : "'") + escape_single(secret_keys[i]) + "'";
  out +=
      "]);\n"
      "\n"
      "function shownUrl(url: URL): string {\n"
      "  const shown = new URL(url.toString());\n"
      "  if (shown.password) shown.password = '***';\n"
      "  for (const key of new Set(shown.searchParams.keys())) {\n"
      "    if (SECRET_QUERY_KEYS.has(key.toLowerCase()) || "
      "/key|token|secret|passw|signature|credential|auth/i.test(key)) {\n"
      "      shown.searchParams.set(key, '***');\n"
      "    }\n"
      "  }\n"
      "  return shown.toString();\n"
      "}\n"
      "\n"
      "// The network's own reason (\"ECONNREFUSED\", \"ENOTFOUND\"), not fetch's bare \"fetch failed\";\n"
      "// the URL masked where the reason repeats it.\n"
      "function failureCause(error: unknown, url: URL): string {\n"
      "  const failure = error as { message?: unknown; cause?: { code?: unknown; message?: unknown } } | null;\n"
      "  const cause = failure?.cause;\n"
      "  let reason = typeof failure?.message === 'string' ? failure.message : String(error);\n"
      "  if (cause && typeof cause.message === 'string' && cause.message !== '') reason = cause.message;\n"
      "  if (cause && typeof cause.code === 'string' && cause.code !== '') reason = cause.code;\n"
      "  return reason.split(url.toString()).join(shownUrl(url));\n"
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

// The tool's fields of one place ("query", "header", "cookie").
std::vector<const ToolField*> fields_in(const std::vector<ToolField>& fields, const char* in) {
  std::vector<const ToolField*> out;
  for (const auto& f : fields)
    if (f.param.in == in) out.push_back(&f);
  return out;
}

// The media type, base URL, headers and cookies a tool passes when they are
// not the module's defaults: a form or other body type, a request with its
// own server, header and cookie parameters.
std::string request_options(const ParsedApi& api, const GenerationConfig& config, bool headers, bool cookies,
                            const KeyPlace& key) {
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
  if (headers) parts.push_back("headers: headerParams");
  if (cookies) parts.push_back("cookies: cookieParams");
  if (config.features.auth == "api-key")
    if (auto own = own_key_place(api, key))
      parts.push_back("apiKey: { name: '" + escape_single(own->name) + "', in: '" + own->in + "' }");
  if (parts.empty()) return "";
  std::string out = "{ ";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out + " }";
}

// "    const {record}: Record<string, unknown> = {};" and one line per field,
// as the query parameters are written.
void write_param_record(std::string& out, const char* record, const std::vector<const ToolField*>& fields) {
  if (fields.empty()) return;
  out += "    const " + std::string(record) + ": Record<string, unknown> = {};\n";
  for (const ToolField* f : fields)
    out += "    if (input." + f->field + " !== undefined) " + record + "['" + escape_single(f->param.name) +
           "'] = input." + f->field + ";\n";
  out += "    \n";
}

// Only reads are answered from the cache: a repeated write must reach the API.
bool cached(const ParsedApi& api) {
  std::string m = upper_ascii(api.method);
  return m == "GET" || m == "HEAD";
}

void write_tool(std::string& out, const ParsedApi& api, const GenerationConfig& config, const std::string& tool,
                const std::string& method_id, const KeyPlace& key) {
  const GenerationFeatures& f = config.features;
  std::string method = escape_single(api.method);
  const std::optional<KeyPlace> sent_key = tool_key_place(api, config, key);
  std::vector<ToolField> fields = tool_fields(api, sent_key);
  std::vector<const ToolField*> query = fields_in(fields, "query");
  std::vector<const ToolField*> headers = fields_in(fields, "header");
  std::vector<const ToolField*> cookies = fields_in(fields, "cookie");

  out += "\n  @Tool({\n";
  out += "    name: '" + escape_single(tool) + "',\n";
  out += "    description: " + tool_description(api) + ",\n";
  out += "    inputSchema: " + input_schema_text(api, config.spec.source, sent_key) + "\n";
  out += "  })\n";
  if (f.auth != "none") out += "  @UseGuards(auth)\n";
  if (f.caching && cached(api)) out += "  @Cache({ ttl: 60 })\n";
  if (f.rate_limiting) out += "  @RateLimit({ requests: 100, window: '1m' })\n";
  out += "  async " + method_id + "(input: any, ctx: ExecutionContext) {\n";
  out += "    ctx.logger.info('" + method + " " + escape_single(tool) + "', { path: '" + escape_single(api.path) +
         "' });\n";
  out += "    \n";
  out += "    const path = `" + path_template_text(api, sent_key) + "`;\n";
  out += "    \n";
  write_param_record(out, "queryParams", query);
  write_param_record(out, "headerParams", headers);
  write_param_record(out, "cookieParams", cookies);
  std::string params = query.empty() ? "undefined" : "queryParams";
  std::string options = request_options(api, config, !headers.empty(), !cookies.empty(), key);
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

// Names of query parameters that carry an API key by the document's own
// account (its query-placed key schemes), lower-cased.
std::vector<std::string> secret_query_keys(const std::vector<const ParsedApi*>& apis, const GenerationConfig& config) {
  std::set<std::string> keys;
  auto add = [&](const std::optional<std::string>& name, const std::optional<std::string>& in) {
    if (name && in && *in == "query") keys.insert(lower_text(*name));
  };
  if (config.spec.global_auth) add(config.spec.global_auth->name, config.spec.global_auth->in);
  for (const auto& [id, scheme] : config.spec.security_schemes) add(scheme.name, scheme.in);
  for (const ParsedApi* api : apis)
    if (api->auth) add(api->auth->name, api->auth->in);
  return {keys.begin(), keys.end()};
}

}  // namespace

namespace {

std::string tools_text(std::string_view group, const std::string& cls, const std::string& prefix,
                       const std::vector<const ParsedApi*>& apis, const std::vector<std::string>& names,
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
  out += "const BASE_URL = process.env." + prefix + "_BASE_URL || '" + escape_single(config.spec.base_url) + "';\n\n";
  const KeyPlace key = module_key_place(config);
  write_request_function(out, f.auth, prefix, secret_query_keys(apis, config), key);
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
    write_tool(out, *apis[i], config, names[i], id, key);
  }
  out += "}\n";
  return out;
}

}  // namespace

std::string generate_tools_module(const ApiGroup& group, const GenerationConfig& config) {
  return tools_text(group.name, group.class_prefix, group.env_prefix, group.apis, group.tool_names, config);
}

std::string generate_tools_module(std::string_view group, const std::vector<const ParsedApi*>& apis,
                                  const GenerationConfig& config) {
  std::set<std::string> taken;
  return tools_text(group, class_prefix(group), env_prefix(group), apis, distinct_tool_names(apis, taken), config);
}

}  // namespace quillory::generate_spec
