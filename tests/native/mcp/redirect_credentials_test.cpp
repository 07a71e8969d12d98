// Credentials of an MCP server and of a sign-in go only to the origin they
// were given for, when a server redirects the requests elsewhere.
#include <gtest/gtest.h>

#include "mcp/http_connection.h"
#include "mcp/http_proxy.h"
#include "support/redirect_peers.h"

namespace quillory::mcp {
namespace {

using quillory::testing::recorded_header;
using quillory::testing::RedirectPeers;
using namespace std::chrono_literals;

// recorded_header is asked for lower-case names, while the tests write headers in their usual
// case. The cast to unsigned char is needed because std::tolower is undefined for negative char
// values.
std::string lowered(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// One set of peers serves the whole suite, and their request record is shared state. SetUp clears
// it before each test, and the loops clear it again for each case, so that counts and indexes
// refer to one case alone.
class RedirectCredentialsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http_global_init();
    peers_ = new RedirectPeers();
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override { peers_->reset(); }

  // The records of requests that reached `server`.
  static json reached(const std::string& server) {
    // Starts as an explicit array, so a server that got no requests yields [] rather than null.
    json out = json::array();
    for (const auto& r : peers_->requests()) {
      if (r["server"] == server) out.push_back(r);
    }
    return out;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so each request a test
  // makes runs under this environment.
  testing::ScopedEnv env_ = testing::no_proxy_env();
  static inline RedirectPeers* peers_ = nullptr;
};

TEST_F(RedirectCredentialsTest, SignInRequestsThroughThePassThrough) {
  const std::string a = peers_->base("a"), b = peers_->base("b"), c = peers_->base("c");
  const std::string form = "grant_type=authorization_code&code=the-code&code_verifier=v&client_id=id";
  const std::map<std::string, std::string> token_headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                                            {"Authorization", "Basic aWQ6c2VjcmV0"}};
  const std::map<std::string, std::string> discovery_headers = {{"Authorization", "Bearer initial-access"},
                                                                {"X-Api-Key", "k"}};
  // `server` is the peer the redirected request must end at, and `kept` tells whether the
  // credential headers must still be on it there.
  struct Case {
    const char* what;
    std::string url, method;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
    std::string server;
    bool kept;
  };
  // An origin is host and port together, so moving to b, which is only another port, drops
  // credentials just as moving to c does. The token requests use 307 and 308, which keep the POST
  // and its body; the discovery cases are GETs, and one of them redirects by a bare path, which
  // stays on a.
  const Case cases[] = {
      {"token request, 307 on its origin", RedirectPeers::hop(a, 307, a + "/token"), "POST", token_headers, form, "a",
       true},
      {"token request, 307 to another port", RedirectPeers::hop(a, 307, b + "/token"), "POST", token_headers, form, "b",
       false},
      {"token request, 308 to another host", RedirectPeers::hop(a, 308, c + "/token"), "POST", token_headers, form, "c",
       false},
      {"discovery, 302 on its origin", RedirectPeers::hop(a, 302, "/.well-known/oauth-authorization-server"), "GET",
       discovery_headers, std::nullopt, "a", true},
      {"discovery, 302 to another host", RedirectPeers::hop(a, 302, c + "/.well-known/oauth-authorization-server"),
       "GET", discovery_headers, std::nullopt, "c", false},
      {"discovery, 301 to another port", RedirectPeers::hop(a, 301, b + "/.well-known/oauth-protected-resource"), "GET",
       discovery_headers, std::nullopt, "b", false},
  };
  HttpProxyLimits limits;
  limits.request = 10s;
  for (const auto& k : cases) {
    peers_->reset();
    auto res = http_proxy(k.url, k.method, k.headers, k.body, limits);
    ASSERT_TRUE(res.ok()) << k.what << ": " << res.error();
    EXPECT_EQ((*res)["status"], 200) << k.what;
    auto recs = peers_->requests();
    // The first record is the request that was redirected and the second the one that followed.
    // Any other count means that the redirect was not followed once, and recs[1] could not be
    // relied on.
    ASSERT_EQ(recs.size(), 2u) << k.what << ": " << recs.dump();
    const json& last = recs[1];
    EXPECT_EQ(last["server"], k.server) << k.what;
    for (const auto& [name, value] : k.headers) {
      const std::string lower = lowered(name);
      // Content-Type describes the body and is no credential, so it survives any redirect. In the
      // case "307 to another port", Authorization must therefore be absent while the form type
      // arrives unchanged. X-Api-Key is held to the same rule as Authorization, so a custom header
      // counts as a credential too.
      bool expected = k.kept || lower == "content-type";
      EXPECT_EQ(recorded_header(last, lower), expected ? std::optional<std::string>(value) : std::nullopt)
          << k.what << ": " << name;
    }
    // 307 and 308 send the form again, with its type.
    EXPECT_EQ(last["body"], k.body.value_or("")) << k.what;
  }
}

TEST_F(RedirectCredentialsTest, AnMcpServerThatRedirectsElsewhereNeverSeesTheHeaders) {
  const std::string a = peers_->base("a"), c = peers_->base("c");
  const std::map<std::string, std::string> headers = {
      {"Authorization", "Bearer secret-token"}, {"X-Api-Key", "secret-key"}, {"Cookie", "sid=secret-cookie"}};
  HttpMcpLimits limits;
  limits.request = 10s;
  limits.sse_endpoint = 2s;
  struct Case {
    const char* what;
    std::string url, server;
    bool kept;
  };
  const Case cases[] = {
      {"307 on its origin", RedirectPeers::hop(a, 307, a + "/mcp"), "a", true},
      {"307 to another host", RedirectPeers::hop(a, 307, c + "/mcp"), "c", false},
  };
  for (const auto& k : cases) {
    peers_->reset();
    // A fresh state for each case, so no connection or session carries over from the previous
    // redirect target.
    HttpMcpConnectionState state;
    auto connected = mcp_connect_http(state, k.url, headers, limits);
    ASSERT_TRUE(connected.ok()) << k.what << ": " << connected.error();
    EXPECT_EQ((*connected)["transport"], "streamable") << k.what;
    auto id = (*connected)["connectionId"].get<std::string>();
    auto listed = mcp_http_send(state, id, "tools/list", std::nullopt, json(2), limits);
    ASSERT_TRUE(listed.ok()) << k.what << ": " << listed.error();
    // The answer names the peer that produced it, which proves that the call was served by the
    // redirect target.
    EXPECT_EQ((*listed)["result"]["server"], k.server) << k.what;
    mcp_http_disconnect(state, id, limits);

    // initialize, the initialized notification and tools/list, each bounced once.
    auto there = reached(k.server);
    size_t posts = 0;
    for (const auto& r : there) {
      // When the target is a itself, the redirecting requests reach the same peer, so the path
      // filter is needed to leave only those that arrived at the end.
      if (r["url"] != "/mcp" || r["method"] != "POST") continue;
      ++posts;
      for (const auto& [name, value] : headers) {
        // Only presence is compared, not the value: on the same origin all three headers must be
        // there, elsewhere none.
        EXPECT_EQ(recorded_header(r, lowered(name)).has_value(), k.kept) << k.what << ": " << name << " " << r.dump();
      }
      EXPECT_EQ(recorded_header(r, "content-type"), "application/json") << k.what;
      EXPECT_FALSE(r["body"].get<std::string>().empty()) << k.what;
    }
    // Without this count the loop above would pass when no request had arrived at all.
    EXPECT_EQ(posts, 3u) << k.what << ": " << peers_->requests().dump();
  }
}

}  // namespace
}  // namespace quillory::mcp
