/*
 * Finds OAuth discovery records in server output, keeps the newest one per project and tells the
 * application about it. There are two ways in: handle_discovery_block reads a marked JSON block,
 * and handle_announcement makes a record from a port named in a log message. Both end in
 * record_discovery, which stores first and emits the event afterwards. The two get functions
 * answer from the same map. The map is shared between threads, so it is locked just long enough to
 * store or copy, and JSON is built outside the lock.
 */
#include "mcp/oauth_discovery.h"

#include "common/diag.h"
#include "mcp/strict_json.h"

namespace quillory::mcp {

ojson OAuthDiscoveryInfo::to_json() const {
  // These key names are the ones parse_discovery_json requires, so both must change together if a
  // written record is to read back.
  ojson o = ojson::object();
  o["type"] = type;
  o["port"] = port;
  o["resourceUri"] = resource_uri;
  o["authorizationServers"] = authorization_servers;
  o["scopesSupported"] = scopes_supported;
  ojson w = ojson::object();
  w["authorizationServer"] = well_known_endpoints.authorization_server;
  w["protectedResource"] = well_known_endpoints.protected_resource;
  o["wellKnownEndpoints"] = std::move(w);
  return o;
}

namespace {

Result<std::string> text_member(const json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) return Err(std::string("missing field `") + name + "`");
  if (!it->is_string())
    return Err(std::string("invalid type for `") + name + "`: expected a string, found " + it->type_name());
  return it->get<std::string>();
}

Result<std::vector<std::string>> text_list_member(const json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) return Err(std::string("missing field `") + name + "`");
  if (!it->is_array())
    return Err(std::string("invalid type for `") + name + "`: expected a list, found " + it->type_name());
  std::vector<std::string> out;
  // One element that is not text fails the whole list. An empty list is accepted.
  for (const auto& v : *it) {
    if (!v.is_string())
      return Err(std::string("invalid type in `") + name + "`: expected a string, found " + v.type_name());
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::optional<uint16_t> digits_port(std::string_view s) {
  uint32_t v = 0;
  size_t n = 0;
  // Reading stops at the first character that is not a digit, so "3000/path" gives 3000. "70000"
  // gives nothing, since the fifth digit takes the value past 65535.
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    v = v * 10 + static_cast<uint32_t>(s[n] - '0');
    if (v > 65535) return std::nullopt;  // stops long runs before they overflow
    ++n;
  }
  if (n == 0) return std::nullopt;
  return static_cast<uint16_t>(v);
}

std::optional<uint16_t> port_after(std::string_view text, std::string_view marker) {
  // Only the first occurrence of the marker is tried; if no digit follows it, later occurrences
  // are not searched.
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return digits_port(text.substr(at + marker.size()));
}

std::string join_list(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ", ";
    s += "\"" + v[i] + "\"";
  }
  return s + "]";
}

}  // namespace

Result<OAuthDiscoveryInfo> parse_discovery_json(std::string_view text) {
  static const std::vector<WatchedObject> kWatched = {
      {{}, {"type", "port", "resourceUri", "authorizationServers", "scopesSupported", "wellKnownEndpoints"}},
      {{"wellKnownEndpoints"}, {"authorizationServer", "protectedResource"}},
  };
  // Repeats have to be caught while parsing, because a finished object holds one value per key and
  // no longer shows them.
  auto parsed = parse_watching_duplicates(text, kWatched);
  if (!parsed.ok()) return Err(parsed.error());
  const json& j = parsed.value();
  // Checked before the members, since find() on a list or number simply finds nothing and the
  // error would wrongly speak of a missing `type`.
  if (!j.is_object()) return Err(std::string("invalid type: expected an object, found ") + j.type_name());
  OAuthDiscoveryInfo info;
  auto type = text_member(j, "type");
  if (!type.ok()) return Err(type.error());
  info.type = type.value();
  auto port = j.find("port");
  if (port == j.end()) return Err("missing field `port`");
  // The unsigned test refuses negative numbers, fractions such as 3000.0 and text. The range is
  // checked before the narrowing cast below, which would turn 65536 into 0.
  if (!port->is_number_unsigned() || port->get<uint64_t>() > 65535)
    return Err("invalid value for `port`: expected an integer from 0 to 65535, found " + excerpt(dump_safe(*port)));
  info.port = static_cast<uint16_t>(port->get<uint64_t>());
  auto uri = text_member(j, "resourceUri");
  if (!uri.ok()) return Err(uri.error());
  info.resource_uri = uri.value();
  auto servers = text_list_member(j, "authorizationServers");
  if (!servers.ok()) return Err(servers.error());
  info.authorization_servers = servers.value();
  auto scopes = text_list_member(j, "scopesSupported");
  if (!scopes.ok()) return Err(scopes.error());
  info.scopes_supported = scopes.value();
  auto wk = j.find("wellKnownEndpoints");
  if (wk == j.end()) return Err("missing field `wellKnownEndpoints`");
  if (!wk->is_object())
    return Err(std::string("invalid type for `wellKnownEndpoints`: expected an object, found ") + wk->type_name());
  auto as = text_member(*wk, "authorizationServer");
  if (!as.ok()) return Err(as.error());
  auto pr = text_member(*wk, "protectedResource");
  if (!pr.ok()) return Err(pr.error());
  info.well_known_endpoints = {as.value(), pr.value()};
  return info;
}

std::optional<std::string_view> discovery_block_json(std::string_view line) {
  size_t open = line.find(kOAuthOpenMarker);
  if (open == std::string_view::npos) return std::nullopt;
  // The closing marker is searched for only after the opening one, so an earlier closing marker
  // does not end the block. The result is a view into `line` and lasts no longer than the bytes it
  // points to.
  std::string_view rest = line.substr(open + kOAuthOpenMarker.size());
  size_t close = rest.find(kOAuthCloseMarker);
  if (close == std::string_view::npos) return std::nullopt;
  return rest.substr(0, close);
}

bool is_discovery_announcement(std::string_view message) {
  // Both phrases are matched in exact case. The first accepts any address after it; the second
  // does without the word "OAuth" but demands a localhost URL.
  return message.find("OAuth discovery server running at") != std::string_view::npos ||
         message.find("discovery server running at http://localhost") != std::string_view::npos;
}

std::optional<uint16_t> announcement_port(std::string_view message) {
  if (auto p = port_after(message, "localhost:")) return p;
  if (auto p = port_after(message, "127.0.0.1:")) return p;
  std::string lowered(message);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return port_after(lowered, "on port ");
}

OAuthDiscoveryInfo announced_discovery(uint16_t port) {
  std::string base = "http://localhost:" + std::to_string(port);
  OAuthDiscoveryInfo info;
  info.type = "oauth_discovery";
  info.port = port;
  info.resource_uri = base;
  info.authorization_servers = {base};
  info.scopes_supported = {"read", "write"};
  info.well_known_endpoints = {base + "/.well-known/oauth-authorization-server",
                               base + "/.well-known/oauth-protected-resource"};
  return info;
}

void handle_discovery_block(std::string_view trimmed_line, const DiscoverySink& sink) {
  auto text = discovery_block_json(trimmed_line);
  // A line without a complete block is passed over silently. A complete block that does not parse
  // is logged below and leaves any earlier record in place.
  if (!text) return;
  print_line("[MCP] Found OAuth discovery JSON: " + std::string(*text));
  auto info = parse_discovery_json(*text);
  if (!info.ok()) {
    eprint_line("[MCP] Failed to parse OAuth discovery JSON: " + info.error());
    return;
  }
  print_line("[MCP] OAuth discovery parsed successfully for project: " + sink.project_path.value_or("(none)"));
  print_line("[MCP]   Port: " + std::to_string(info->port));
  print_line("[MCP]   Resource URI: " + info->resource_uri);
  print_line("[MCP]   Auth servers: " + join_list(info->authorization_servers));
  record_discovery(info.value(), sink, "[MCP] OAuth discovery event emitted successfully");
}

void handle_announcement(std::string_view message, const DiscoverySink& sink) {
  // This test must come first: an ordinary message such as "listening on port 8080" also yields a
  // port, but announces no discovery server.
  if (!is_discovery_announcement(message)) return;
  auto port = announcement_port(message);
  if (!port) return;
  print_line("[MCP] Detected OAuth server from log message on port: " + std::to_string(*port));
  record_discovery(announced_discovery(*port), sink,
                   "[MCP] OAuth discovery event emitted successfully (from log fallback)");
}

void record_discovery(const OAuthDiscoveryInfo& info, const DiscoverySink& sink, const std::string& success_line) {
  // Without a project path there is no key to store under, so neither a record nor an event
  // results.
  if (!sink.project_path || !sink.discoveries) return;
  (*sink.discoveries->lock())[*sink.project_path] = info;
  // The map's lock was released at the end of the statement above, so the event goes out unlocked.
  // The record stays stored even if there is no handle or the emit fails.
  if (!sink.app) return;
  auto emitted = emit_oauth_discovery(sink.app, *sink.project_path, info);
  if (emitted.ok()) {
    print_line(success_line);
  } else {
    eprint_line("[MCP] Failed to emit OAuth discovery event: " + emitted.error());
  }
}

Result<void> emit_oauth_discovery(const AppHandle& app, const std::string& project_path,
                                  const OAuthDiscoveryInfo& info) {
  if (!app) return Result<void>::err("no application handle");
  // An exception from building or posting the payload is returned as an error, which lets
  // record_discovery log it and carry on.
  try {
    ojson payload = ojson::object();
    payload["projectPath"] = project_path;
    payload["discovery"] = info.to_json();
    app->emit_ordered("oauth-discovery", payload);
  } catch (const std::exception& e) {
    return Result<void>::err(e.what());
  }
  return {};
}

ojson get_oauth_discovery(Locked<DiscoveryMap>& map, const std::string& project_path) {
  // The record is copied out inside the inner block, so the lock is gone before to_json runs. An
  // unknown project gives null.
  std::optional<OAuthDiscoveryInfo> found;
  {
    auto g = map.lock();
    auto it = g->find(project_path);
    if (it != g->end()) found = it->second;
  }
  return found ? found->to_json() : ojson(nullptr);
}

ojson get_all_oauth_discoveries(Locked<DiscoveryMap>& map) {
  // The lock is held for this one copy of the map. The answer lists projects in the map's sorted
  // key order, and an empty map gives an empty object, not null.
  DiscoveryMap copy = *map.lock();
  ojson out = ojson::object();
  for (const auto& [path, info] : copy) out[path] = info.to_json();
  return out;
}

}  // namespace quillory::mcp
