// The redirect fixture (tests/fixtures/mcp/redirect-peers.mjs): recording
// servers on one origin, on another port, on another host (127.0.0.2) and on
// one port that speaks both http and https, with the URLs that bounce a
// request between them.
#pragma once

#include <string>

#include "support/http_fixtures.h"

namespace quillory::testing {

class RedirectPeers {
 public:
  RedirectPeers() : fixture_("mcp/redirect-peers.mjs") {
    HttpRequest r;
    r.url = fixture_.url("/__info");
    r.proxy = ProxyMode::None;
    auto res = http_fetch(r);
    if (res) info_ = json::parse(res->body, nullptr, false);
    if (!info_.is_object()) ADD_FAILURE() << "the redirect fixture gave no info";
  }

  // "a", "b", "c", "d" or "dTls": the base URL of that server.
  std::string base(const std::string& server) const { return info_.value(server, std::string()); }
  std::string ca_file() const { return info_.value("ca", std::string()); }

  // A URL on `base` that answers `status` with Location: `to`.
  static std::string hop(const std::string& base, int status, const std::string& to) {
    return base + "/hop?status=" + std::to_string(status) + "&to=" + escaped(to);
  }

  json requests() const { return fixture_.requests(); }
  void reset() const { fixture_.reset(); }

 private:
  static std::string escaped(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  }

  NodeFixture fixture_;
  json info_;
};

}  // namespace quillory::testing
