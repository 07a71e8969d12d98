/*
 * Collects the selected operations into modules first, then goes over the finished groups to name
 * them. A name is made distinct by trying the plain form and then numbered ones against those
 * already handed out, so the results depend on the order of the collections. The groups hold
 * pointers into the config's collections, which must outlive them unchanged.
 */
#include "generate_spec/grouping.h"

#include <algorithm>
#include <set>

#include "generate_spec/identifiers.h"

namespace quillory::generate_spec {

namespace {

constexpr size_t kToolNameLimit = 64;  // model gateways refuse longer function names

bool taken_by(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string utf8_prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string trimmed_underscores(std::string s) {
  while (!s.empty() && s.back() == '_') s.pop_back();
  return s;
}

// A long name keeps at most 55 bytes, then "_" and 8 hash digits, 64 in all. The hash covers the
// full name, so names that differ only past the cut still end differently, barring a collision.
std::string within_limit(const std::string& name) {
  if (name.size() <= kToolNameLimit) return name;
  return trimmed_underscores(utf8_prefix(name, kToolNameLimit - 9)) + "_" + short_hash(name);
}

}  // namespace

std::string group_name(const ParsedApi& api) {
  if (api.tags && !api.tags->empty()) return api.tags->front();
  return "api";
}

std::vector<std::string> distinct_tool_names(const std::vector<const ParsedApi*>& apis, std::set<std::string>& taken) {
  std::vector<std::string> out;
  for (const ParsedApi* api : apis) {
    std::string base = within_limit(ascii_name(tool_name(*api)));
    std::string name = base;
    for (int n = 2; taken.count(name); ++n) {
      std::string suffix = "_" + std::to_string(n);
      // Cut from base, not from the last try, giving "_3" and not "_2_3". A 64-byte ASCII base
      // keeps 62 bytes before "_2" and 61 before "_10".
      name = trimmed_underscores(utf8_prefix(base, kToolNameLimit - suffix.size())) + suffix;
    }
    taken.insert(name);
    out.push_back(name);
  }
  return out;
}

std::vector<ApiGroup> group_selected_apis(const GenerationConfig& config) {
  std::set<std::string> selected(config.selected_apis.begin(), config.selected_apis.end());
  std::set<std::string> seen;
  std::vector<ApiGroup> groups;
  for (const auto& collection : config.spec.collections) {
    for (const auto& api : collection.apis) {
      if (!selected.count(api.id) || !seen.insert(api.id).second) continue;
      std::string name = group_name(api);
      std::string module = module_name(name);
      auto at = std::find_if(groups.begin(), groups.end(), [&](const ApiGroup& g) { return g.module == module; });
      if (at == groups.end()) {
        groups.push_back(ApiGroup{name, module, {}, {}, {}, {}});
        // push_back may have moved the vector's storage, so the iterator is taken again.
        at = groups.end() - 1;
      }
      at->apis.push_back(&api);
    }
  }

  // "App" would clash with the application module's own class.
  std::vector<std::string> prefixes{"App"};
  // The framework serves a tool of its own under this name.
  std::set<std::string> tools{"get_widget_examples"};
  // Two modules reading one variable ("straße", "strasse") could not be
  // pointed at two addresses.
  std::vector<std::string> variables;
  for (auto& g : groups) {
    std::string base = class_prefix(g.name);
    std::string prefix = base;
    // Different modules can share a prefix: "a-b" and "a--b" both give "AB", so the second becomes
    // "AB2".
    for (int n = 2; taken_by(prefixes, prefix); ++n) prefix = base + std::to_string(n);
    prefixes.push_back(prefix);
    g.class_prefix = prefix;
    std::string env = env_prefix(g.name);
    g.env_prefix = env;
    for (int n = 2; taken_by(variables, g.env_prefix); ++n) g.env_prefix = env + "_" + std::to_string(n);
    variables.push_back(g.env_prefix);
    // One set serves the whole loop, which keeps tool names distinct across groups as well as
    // inside one.
    g.tool_names = distinct_tool_names(g.apis, tools);
  }
  return groups;
}

}  // namespace quillory::generate_spec
