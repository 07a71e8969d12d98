/*
 * Checks how one outgoing HTTP request is made on a caller's behalf and how its outcome is
 * reported. The rule tests need no server: they cover method names, header clean-up and the search
 * for a JSON-RPC answer. The fixture tests send requests to a local server, where the path selects
 * the reply and the echo path returns the request it received as JSON. A reply of any status comes
 * back as a JSON object, while a refused, unreachable or broken exchange comes back as an error
 * string with a fixed prefix.
 */
#include "mcp/http_proxy.h"

#include <gtest/gtest.h>

#include "support/http_fixtures.h"

namespace quillory::mcp {
namespace {

using quillory::testing::NodeFixture;
using namespace std::chrono_literals;

// The stream limit is short because one test has to wait it out in full; ordinary replies get the
// roomier 5 s.
HttpProxyLimits quick() {
  HttpProxyLimits l;
  l.request = 5s;
  l.event_stream = 400ms;
  return l;
}

TEST(HttpProxyRules, Methods) {
  struct Case {
    std::string given;
    std::optional<std::string> sent;
  };
  // Case is folded but nothing is trimmed: "Get" is sent as GET, while "GET " with its trailing
  // space is refused like TRACE and CONNECT.
  const Case cases[] = {
      {"post", "POST"},          {"Get", "GET"},       {"HEAD", "HEAD"},       {"put", "PUT"},
      {"patch", "PATCH"},        {"delete", "DELETE"}, {"options", "OPTIONS"}, {"TRACE", std::nullopt},
      {"CONNECT", std::nullopt}, {"", std::nullopt},   {"GET ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_method(c.given), c.sent) << c.given;
  // Expecting the method error rather than a connection error shows that the method is checked
  // first. The message repeats the caller's spelling, not the upper-case form.
  auto r = http_proxy("http://127.0.0.1:1/", "trace", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unsupported HTTP method: trace");
}

TEST(HttpProxyRules, HeaderMap) {
  // Names are lower-cased, so the two cookie headers share one key and the later value, b=2, wins.
  // Values holding 0xe9, 0x01 or 0x7f are dropped, though a tab is kept. A dropped value doesn't
  // disturb an earlier one, so x-twice stays "good".
  HttpHeaders in = {{"Set-Cookie", "a=1"}, {"Content-Type", "text/plain; charset=utf-8"},
                    {"set-cookie", "b=2"}, {"X-Latin", "caf\xe9"},
                    {"X-Tab", "a\tb"},     {"X-Ctl", "a\x01"},
                    {"X-Twice", "good"},   {"X-Twice", "bad\x7f"}};
  std::map<std::string, std::string> want = {
      {"content-type", "text/plain; charset=utf-8"}, {"set-cookie", "b=2"}, {"x-tab", "a\tb"}, {"x-twice", "good"}};
  EXPECT_EQ(response_header_map(in), want);
}

TEST(HttpProxyRules, AnswerTest) {
  EXPECT_TRUE(holds_jsonrpc_answer(R"(data: {"jsonrpc":"2.0","result":{}})"));
  // The text needn't be JSON, and the two quoted words may come in either order.
  EXPECT_TRUE(holds_jsonrpc_answer(R"("error" ... "jsonrpc")"));
  // Escaped quotes inside a JSON string are not the quoted words.
  EXPECT_FALSE(holds_jsonrpc_answer(R"(data: {"text":"\"jsonrpc\" and \"result\""})"));
  EXPECT_TRUE(holds_jsonrpc_answer("data: {\"s\":\"say \"jsonrpc\" \"result\"\"}"));  // plain text search
  // A message with a method but no result or error is not an answer, so it must not end the
  // reading of a stream.
  EXPECT_FALSE(holds_jsonrpc_answer(R"(data: {"jsonrpc":"2.0","method":"x"})"));
}

class HttpProxyTest : public testing::RawFixtureSuite {
 protected:
  // Held as a member so that it lasts for the whole test body. http_proxy follows HTTP_PROXY, so a
  // value from the surrounding machine could reroute these requests.
  testing::ScopedEnv env_ = testing::no_proxy_env();
};

TEST_F(HttpProxyTest, ErrorStatusIsAResult) {
  auto r = http_proxy(raw_->url("/p/404"), "GET", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(r.ok()) << r.error();
  // Collected in iteration order, so the order is checked too; an object that sorts its keys would
  // give body, headers, status.
  std::vector<std::string> keys;
  for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "headers", "body"}));
  EXPECT_EQ((*r)["status"], 404);
  EXPECT_EQ((*r)["headers"]["content-type"], "application/json");
  EXPECT_EQ((*r)["body"], R"({"error":"not_found"})");
}

TEST_F(HttpProxyTest, FormPostSendsExactlyWhatWasGiven) {
  auto r = http_proxy(raw_->url("/p/echo"), "post",
                      std::map<std::string, std::string>{{"Content-Type", "application/x-www-form-urlencoded"}},
                      std::string("grant_type=authorization_code&code=abc"), quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  // Only the header name is lower-cased; the value keeps its capital.
  EXPECT_EQ((*r)["headers"]["x-upper-case"], "Kept");
  auto rec = json::parse((*r)["body"].get<std::string>());
  EXPECT_EQ(rec["method"], "POST");
  EXPECT_EQ(rec["body"], "grant_type=authorization_code&code=abc");
  // The full list is compared, so an extra default header would fail here. Content-Length is the
  // client's own addition.
  EXPECT_EQ(testing::header_names(rec), (std::vector<std::string>{"Host", "Accept", "Content-Type", "Content-Length"}));
  EXPECT_EQ(testing::recorded_header(rec, "content-type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpProxyTest, BareGetCarriesOnlyTheClientDefaults) {
  auto r = http_proxy(raw_->url("/p/echo"), "GET", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(r.ok()) << r.error();
  auto rec = json::parse((*r)["body"].get<std::string>());
  EXPECT_EQ(testing::header_names(rec), (std::vector<std::string>{"Host", "Accept"}));
}

TEST_F(HttpProxyTest, HeadReturns) {
  auto r = http_proxy(raw_->url("/p/echo"), "head", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  // A reply to HEAD carries no body, yet the key is present with an empty string.
  EXPECT_EQ((*r)["body"], "");
}

TEST_F(HttpProxyTest, RepeatedAndNonAsciiHeaders) {
  auto r = http_proxy(raw_->url("/p/cookies"), "GET", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["headers"]["set-cookie"], "b=2");
  EXPECT_FALSE((*r)["headers"].contains("x-latin"));
  EXPECT_EQ((*r)["headers"]["x-fine"], "plain value\twith tab");
}

TEST_F(HttpProxyTest, EventStreams) {
  // Stops at the answer although the server keeps the stream open; both chunks kept.
  auto early = http_proxy(raw_->url("/p/sse-answer"), "GET", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(early.ok()) << early.error();
  EXPECT_EQ((*early)["body"], ": first chunk\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n");

  // No answer ever: what arrived within the limit is the body.
  auto partial = http_proxy(raw_->url("/p/sse-never"), "POST", std::nullopt, std::string("{}"), quick());
  ASSERT_TRUE(partial.ok()) << partial.error();
  EXPECT_EQ((*partial)["status"], 200);
  EXPECT_EQ((*partial)["body"], ": waiting\n\n");

  // Running out of time yields the partial body, but a stream that fails while being read makes
  // the whole call fail. The rfind at position 0 tests for the prefix only, since the rest of the
  // message may vary.
  auto failed = http_proxy(raw_->url("/p/sse-fail"), "GET", std::nullopt, std::nullopt, quick());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("Failed to read SSE stream: ", 0), 0u) << failed.error();
}

TEST_F(HttpProxyTest, BodyCutByTheRequestLimit) {
  auto l = quick();
  // Here the general limit applies, and unlike an event stream a half-read body is not returned.
  l.request = 300ms;
  auto r = http_proxy(raw_->url("/p/slow-body"), "GET", std::nullopt, std::nullopt, l);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to read response body: ", 0), 0u) << r.error();
}

TEST_F(HttpProxyTest, RefusedRequests) {
  struct Case {
    std::string url;
    std::map<std::string, std::string> headers;
  };
  // Covers unsupported schemes, an unparsable URL, line breaks in a header value or name, and a
  // NUL byte. The NUL string needs its explicit length of 3; built from the bare literal it would
  // be just "a", a valid value.
  const Case cases[] = {
      {"file:///etc/passwd", {}},
      {"ftp://127.0.0.1/x", {}},
      {"not a url", {}},
      {raw_->url("/p/echo"), {{"X-Evil", "a\r\nX-Injected: 1"}}},
      {raw_->url("/p/echo"), {{"X-Evil\r\nX-Injected", "1"}}},
      {raw_->url("/p/echo"), {{"X-Nul", std::string("a\0b", 3)}}},
      {"http://127.0.0.1:1/", {}},  // nothing listens there
  };
  for (const auto& c : cases) {
    auto r = http_proxy(c.url, "GET", c.headers, std::nullopt, quick());
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error().rfind("HTTP request failed: ", 0), 0u) << r.error();
  }
  // The three header cases aim at the live server, so they must fail before anything is sent.
  EXPECT_EQ(raw_->requests().size(), 0u) << "no refused request reached the server";
}

TEST_F(HttpProxyTest, UsesTheProxyVariables) {
  NodeFixture proxy("forward-proxy.mjs");
  testing::ScopedEnv env{{"HTTP_PROXY", proxy.base()}};
  auto r = http_proxy(raw_->url("/p/404"), "GET", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 404);
  HttpRequest q;
  q.url = proxy.url("/__requests");
  // HTTP_PROXY is still set at this point. Asking the proxy for its log directly keeps this query
  // from being forwarded through it and upsetting the count of one.
  q.proxy = ProxyMode::None;
  auto seen = json::parse(http_fetch(q)->body);
  ASSERT_EQ(seen.size(), 1u);
  // A client sends a forward proxy the absolute URL, not just the path, which is what proves the
  // route taken.
  EXPECT_EQ(seen[0]["url"], raw_->url("/p/404"));
}

}  // namespace
}  // namespace quillory::mcp
