#include "generate_spec/env_example.h"

#include <cctype>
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

bool is_absolute_http_url(std::string_view url) {
  auto starts = [&](std::string_view p) {
    if (url.size() <= p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

std::string generate_env_example(const GenerationConfig& config) {
  std::string base = single_line(config.spec.base_url);
  std::string out = "# API Configuration\n";
  // A base the document gives only relatively ("/api/v3") or not at all
  // cannot be requested: each variable is left for the user to fill.
  bool usable = is_absolute_http_url(base);
  auto line = [&](const std::string& var) {
    if (!usable) out += "# Set " + var + " to the API's address\n";
    out += var + "=" + (usable ? base : "") + "\n";
  };
  line("API_BASE_URL");
  std::set<std::string> written{"API_BASE_URL"};
  for (const auto& group : group_selected_apis(config)) {
    std::string var = group.env_prefix + "_BASE_URL";
    if (written.insert(var).second) line(var);
  }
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
