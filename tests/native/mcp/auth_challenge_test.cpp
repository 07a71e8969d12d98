#include "mcp/auth_challenge.h"

#include <gtest/gtest.h>

#include "mcp/http_connection.h"
#include "support/http_fixtures.h"

namespace quillory::mcp {
namespace {

HttpResponseHead head(long status, std::optional<std::string> challenge) {
  HttpResponseHead h;
  h.status = status;
  if (challenge) h.headers.emplace_back("WWW-Authenticate", *challenge);
  return h;
}

TEST(AuthChallenge, LineForRefusalsThatAskForSignIn) {
  struct Case {
    long status;
    std::optional<std::string> header;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {401, R"(Bearer resource_metadata="http://h/.well-known/oauth-protected-resource/mcp")",
       R"(Sign-in challenge (HTTP 401): Bearer resource_metadata="http://h/.well-known/oauth-protected-resource/mcp")"},
      // An older server that asks for sign-in without saying where.
      {401, std::nullopt, "Sign-in challenge (HTTP 401): "},
      {403, R"(Bearer error="insufficient_scope", scope="files:write")",
       R"(Sign-in challenge (HTTP 403): Bearer error="insufficient_scope", scope="files:write")"},
      {403, std::nullopt, std::nullopt},
      {500, "Bearer", std::nullopt},
      {200, "Bearer", std::nullopt},
      // A value with a line break must not add lines of its own to the text.
      {401, "Bearer\nrealm=x", "Sign-in challenge (HTTP 401): "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth_challenge_line(head(c.status, c.header)), c.line) << c.status << " " << c.header.value_or("-");
  }
  EXPECT_EQ(with_auth_challenge("HTTP 401: {}", std::string("L")), "HTTP 401: {}\nL");
  EXPECT_EQ(with_auth_challenge("HTTP 500: x", std::nullopt), "HTTP 500: x");
}

// A server that refuses the connect without a token: the page gets both
// attempts' causes and the server's challenge beneath them.
TEST(AuthChallenge, ConnectRefusedWithoutTokenCarriesTheChallenge) {
  testing::NodeFixture server("oauth/protected-mcp.mjs", {"0", "--auth", "http://127.0.0.1:9"});
  HttpMcpConnectionState state;
  auto result = mcp_connect_http(state, server.url("/mcp"), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Streamable HTTP: HTTP 401 (application/json)\nSSE: SSE connection closed before sending endpoint\n"
            "Sign-in challenge (HTTP 401): Bearer "
            "resource_metadata=\"" +
                server.url("/.well-known/oauth-protected-resource") + "\"");
  EXPECT_TRUE(state.connections.lock()->empty());
}

}  // namespace
}  // namespace quillory::mcp
