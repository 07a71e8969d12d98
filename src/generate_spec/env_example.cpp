#include "generate_spec/env_example.h"

#include <set>

#include "generate_spec/identifiers.h"

namespace quillory::generate_spec {

namespace {

// A line break in a value would start a new variable in the file.
std::string single_line(const std::string& value) {
  std::string out;
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

std::string group_name(const ParsedApi& api) {
  if (api.tags && !api.tags->empty()) return api.tags->front();
  return "api";
}

std::vector<ApiGroup> group_selected_apis(const GenerationConfig& config) {
  std::set<std::string> selected(config.selected_apis.begin(), config.selected_apis.end());
  std::vector<ApiGroup> groups;
  for (const auto& collection : config.spec.collections) {
    for (const auto& api : collection.apis) {
      if (!selected.count(api.id)) continue;
      std::string name = group_name(api);
      ApiGroup* group = nullptr;
      for (auto& g : groups)
        if (g.name == name) group = &g;
      if (!group) group = &groups.emplace_back(ApiGroup{name, {}});
      group->apis.push_back(&api);
    }
  }
  return groups;
}

std::string generate_env_example(const GenerationConfig& config) {
  std::string base = single_line(config.spec.base_url);
  std::string out = "# API Configuration\n";
  out += "API_BASE_URL=" + base + "\n";
  for (const auto& group : group_selected_apis(config)) out += env_prefix(group.name) + "_BASE_URL=" + base + "\n";
  out += "\n";
  const std::string& auth = config.features.auth;
  if (auth == "oauth2") {
    out += "# OAuth 2.0 Configuration\n";
    out += "OAUTH_CLIENT_ID=your_client_id\n";
    out += "OAUTH_CLIENT_SECRET=your_client_secret\n";
    out += "OAUTH_TOKEN_URL=https://auth.example.com/token\n";
  } else if (auth == "api-key") {
    out += "# Authentication - API Key\n";
    out += "API_KEY=your_api_key_here\n";
  } else if (auth == "bearer") {
    out += "# Authentication - Bearer Token\n";
    out += "API_BEARER_TOKEN=your_bearer_token_here\n";
  }
  out += "\n";
  out += "# Server Configuration\n";
  out += "PORT=3000\n";
  return out;
}

}  // namespace quillory::generate_spec
