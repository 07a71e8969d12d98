/*
 * Checks the HTTP client from its string rules up to complete exchanges with local servers. The
 * rule tests call helpers directly; the others send a request through http_fetch, http_stream or
 * HttpTransfer, then read back what the server recorded, so they judge what really went over the
 * wire and not just the response. Servers are shared between cases, so their records are reset
 * before a case counts requests. Proxy variables are process-wide state, which is why tests hold a
 * scoped environment while they run.
 */
#include "common/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_fixtures.h"
#include "support/redirect_peers.h"

namespace quillory {
namespace {

using testing::NodeFixture;
using testing::ScopedEnv;
using namespace std::chrono_literals;

TEST(HttpClientRules, HeaderChecks) {
  // Values may hold a tab and bytes above 0x7f, but no other control character, since a CR or LF
  // would start a new header line. Names are stricter: an empty one, a space or a colon is
  // refused. The NUL value gives its length, 3, so that the byte after the NUL is part of it.
  struct Case {
    std::string name, value;
    bool ok;
  };
  const Case cases[] = {
      {"Authorization", "Bearer abc", true},
      {"X-Empty", "", true},
      {"X-Tab", "a\tb", true},
      {"X-Value", "a\r\nInjected: 1", false},
      {"X-Value", std::string("a\0b", 3), false},
      {"X-Value", "line\nbreak", false},
      {"X-Value", "bell\x07", false},
      {"X-Value", "del\x7f", false},
      {"X-Value", "caf\xc3\xa9", true},
      {"Bad\r\nName", "v", false},
      {"Has Space", "v", false},
      {"Colon:", "v", false},
      {"", "v", false},
  };
  for (const auto& c : cases) {
    auto r = check_header(c.name, c.value);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (!r.ok()) {
      EXPECT_EQ(r.error().find("Injected"), std::string::npos) << "values never shown";
    }
  }
}

TEST(HttpClientRules, OnlyHttpAndHttpsUrls) {
  EXPECT_TRUE(is_http_url("http://127.0.0.1/"));
  EXPECT_TRUE(is_http_url("HTTPS://example.org"));
  EXPECT_FALSE(is_http_url("file:///etc/passwd"));
  EXPECT_FALSE(is_http_url("ftp://x/"));
  EXPECT_FALSE(is_http_url("httpx://x/"));
  EXPECT_FALSE(is_http_url("/relative"));
  // The refusal comes from start itself, before there is a transfer to wait on. "notaurl" matters
  // because libcurl by itself guesses http for a URL without a scheme.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "notaurl"}) {
    HttpRequest r;
    r.url = url;
    auto t = HttpTransfer::start(r);
    EXPECT_FALSE(t.ok()) << url;
  }
}

TEST(HttpClientRules, StatusReasons) {
  EXPECT_EQ(status_with_reason(200), "200 OK");
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

TEST(HttpClientRules, UpperCaseHttpProxyIsReadForHttpOnly) {
  // libcurl deliberately ignores the upper-case HTTP_PROXY, as CGI servers fill that name from a
  // request's Proxy header. The client therefore looks it up itself, for http URLs alone.
  ScopedEnv env{{"http_proxy", std::nullopt}, {"HTTP_PROXY", "http://127.0.0.1:9"}};
  EXPECT_EQ(upper_case_http_proxy("http://a/"), "http://127.0.0.1:9");
  EXPECT_EQ(upper_case_http_proxy("https://a/"), std::nullopt);
  // The outer scope is still alive, so both spellings are set here, and the helper must then
  // report nothing.
  ScopedEnv lower{{"http_proxy", "http://127.0.0.1:8"}};
  EXPECT_EQ(upper_case_http_proxy("http://a/"), std::nullopt);  // libcurl's own variable wins
}

// Supplies raw_, the local server that the tests below send to and whose recorded requests they
// read.
class HttpClientTest : public testing::RawFixtureSuite {};

TEST_F(HttpClientTest, MethodsAndNothingAdded) {
  auto env = testing::no_proxy_env();
  // The list is compared whole and in order, so an extra header fails the case. The POST of "{}"
  // has no Content-Type among its expected names, although libcurl would add a form type to such a
  // POST by default.
  struct Case {
    std::string method;
    std::optional<std::string> body;
    HttpHeaders headers;
    std::vector<std::string> expect_names;  // exactly these arrive, in order
  };
  const Case cases[] = {
      {"GET", std::nullopt, {}, {"Host", "Accept"}},
      {"POST",
       "a=1&b=2",
       {{"Content-Type", "application/x-www-form-urlencoded"}},
       {"Host", "Accept", "Content-Type", "Content-Length"}},
      {"POST", "{}", {}, {"Host", "Accept", "Content-Length"}},
      {"PUT", "x", {{"X-One", "1"}}, {"Host", "Accept", "X-One", "Content-Length"}},
      {"DELETE", std::nullopt, {}, {"Host", "Accept"}},
  };
  for (const auto& c : cases) {
    // Without this, at(0) below would still be the first case's request.
    raw_->reset();
    HttpRequest r;
    r.method = c.method;
    r.url = raw_->url("/p/echo");
    r.body = c.body;
    r.headers = c.headers;
    auto res = http_fetch(r);
    ASSERT_TRUE(res.ok()) << c.method << ": " << res.error();
    EXPECT_EQ(res->status, 200);
    auto rec = raw_->requests().at(0);
    EXPECT_EQ(rec["method"], c.method);
    EXPECT_EQ(rec["body"], c.body.value_or(""));
    EXPECT_EQ(testing::header_names(rec), c.expect_names) << c.method;
  }
}

TEST_F(HttpClientTest, LargeBodyIsSentWithoutExpect) {
  // libcurl may announce a larger upload with "Expect: 100-continue" and hold the body back until
  // the server answers. The 200,000 bytes are there to provoke that.
  auto env = testing::no_proxy_env();
  HttpRequest r;
  r.method = "POST";
  r.url = raw_->url("/p/echo");
  r.body = std::string(200000, 'x');
  auto res = http_fetch(r);
  ASSERT_TRUE(res.ok()) << res.error();
  auto rec = raw_->requests().at(0);
  EXPECT_EQ(testing::recorded_header(rec, "expect"), std::nullopt);
  EXPECT_EQ(rec["body"].get<std::string>().size(), 200000u);
}

TEST_F(HttpClientTest, HeadEndsWithItsHeaders) {
  HttpRequest r;
  r.method = "HEAD";
  r.url = raw_->url("/p/echo");
  // A HEAD response may announce a body length although no body follows. A client that waited for
  // those bytes would run into this limit and fail instead of returning 200.
  r.timeout = 5s;
  auto res = http_fetch(r);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
}

TEST_F(HttpClientTest, PostRedirectedBy303BecomesGetAndHeadersAreTheFinalOnes) {
  auto env = testing::no_proxy_env();
  HttpRequest r;
  r.method = "POST";
  r.url = raw_->url("/p/redirect303");
  r.body = "payload";
  auto res = http_fetch(r);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  auto recs = raw_->requests();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1]["method"], "GET");
  HttpResponseHead head{res->status, res->headers};
  // Location belongs to the 303 answer. Finding it here would mean that headers of both responses
  // had been merged.
  EXPECT_EQ(head.header("location"), std::nullopt);
  EXPECT_EQ(head.header("x-upper-case"), "Kept");
}

TEST_F(HttpClientTest, ChunkDeadlineAndCancel) {
  auto env = testing::no_proxy_env();
  HttpRequest r;
  r.url = raw_->url("/p/sse-never");
  auto t = HttpTransfer::start(r);
  ASSERT_TRUE(t.ok()) << t.error();
  auto head = (*t)->wait_headers();
  ASSERT_TRUE(head.ok()) << head.error();
  auto first = (*t)->next_chunk(HttpClock::now() + 5s);
  ASSERT_EQ(first.status, ChunkStatus::Data);
  EXPECT_EQ(first.data, ": waiting\n\n");
  // Running into a deadline does not end the transfer: the same one is waited on again below, and
  // there it ends as Cancelled, not as Timeout.
  EXPECT_EQ((*t)->next_chunk(HttpClock::now() + 100ms).status, ChunkStatus::Timeout);

  // The pause lets the main thread get into its wait first, so the cancel arrives from another
  // thread while next_chunk is blocked.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    (*t)->cancel();
  });
  auto cut = (*t)->next_chunk();  // no deadline: only the cancel ends this wait
  // The thread uses the transfer by reference, so it must finish before the transfer goes away;
  // destroying an unjoined std::thread would also end the process.
  canceller.join();
  EXPECT_EQ(cut.status, ChunkStatus::Cancelled);
}

TEST_F(HttpClientTest, WholeRequestTimeoutIsAnError) {
  auto env = testing::no_proxy_env();
  HttpRequest r;
  r.url = raw_->url("/p/slow-body");
  // The limit covers the body as well as the headers, and running out gives an error rather than a
  // response with a shortened body.
  r.timeout = 300ms;
  auto res = http_fetch(r);
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().find("timed out"), std::string::npos) << res.error();
}

TEST_F(HttpClientTest, ProxyVariables) {
  NodeFixture proxy("forward-proxy.mjs");
  // Asks the proxy server for its own record. ProxyMode::None keeps this query direct whatever
  // variables the case has set, so that it is not itself sent through the proxy.
  auto seen = [&] {
    HttpRequest r;
    r.url = proxy.url("/__requests");
    r.proxy = ProxyMode::None;
    auto res = http_fetch(r);
    return res ? json::parse(res->body) : json();
  };
  auto reset = [&] {
    HttpRequest r;
    r.method = "POST";
    r.url = proxy.url("/__reset");
    r.proxy = ProxyMode::None;
    (void)http_fetch(r);
  };
  const std::string target = raw_->url("/p/echo");
  struct Case {
    const char* what;
    // These four become the environment variables of the case; nullopt stands for a variable that
    // is not set.
    std::optional<std::string> lower, upper, all, no_proxy;
    ProxyMode mode;
    bool proxied;
  };
  const std::string p = proxy.base();
  const Case cases[] = {
      {"HTTP_PROXY (libcurl alone would ignore it)", std::nullopt, p, std::nullopt, std::nullopt,
       ProxyMode::Environment, true},
      {"http_proxy", p, std::nullopt, std::nullopt, std::nullopt, ProxyMode::Environment, true},
      {"ALL_PROXY", std::nullopt, std::nullopt, p, std::nullopt, ProxyMode::Environment, true},
      {"NO_PROXY with HTTP_PROXY", std::nullopt, p, std::nullopt, "127.0.0.1", ProxyMode::Environment, false},
      {"NO_PROXY with http_proxy", p, std::nullopt, std::nullopt, "127.0.0.1", ProxyMode::Environment, false},
      {"ProxyMode::None", p, p, p, std::nullopt, ProxyMode::None, false},
      {"no variables", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ProxyMode::Environment, false},
  };
  for (const auto& c : cases) {
    // The case's variables are laid over a proxy-free base, so settings of the machine running the
    // tests cannot decide a result. Destruction runs in reverse order and undoes the case before
    // the base.
    auto base = testing::no_proxy_env();
    ScopedEnv env{{"http_proxy", c.lower}, {"HTTP_PROXY", c.upper}, {"ALL_PROXY", c.all}, {"NO_PROXY", c.no_proxy}};
    reset();
    HttpRequest r;
    r.url = target;
    r.proxy = c.mode;
    auto res = http_fetch(r);
    ASSERT_TRUE(res.ok()) << c.what << ": " << res.error();
    EXPECT_EQ(res->status, 200) << c.what;
    auto list = seen();
    EXPECT_EQ(list.size(), c.proxied ? 1u : 0u) << c.what << ": " << list.dump();
    if (c.proxied && !list.empty()) {
      // A client talking to a forward proxy puts the absolute URL in its request line, so the
      // record holds the full target and not just its path.
      EXPECT_EQ(list[0]["url"], target);
    }
  }
}

// A reserved name is refused before any lookup: through a proxy the request
// would otherwise reach it, without one the resolver would be asked.
TEST_F(HttpClientTest, NamesUnderInvalidFailAtOnceAndAskNobody) {
  NodeFixture proxy("forward-proxy.mjs");
  auto base = testing::no_proxy_env();
  // With both variables set, a request of either scheme that slipped past the check would go to
  // this proxy and show up in its record.
  ScopedEnv env{{"http_proxy", proxy.base()}, {"ALL_PROXY", proxy.base()}};
  // The message names the host in lower case and keeps a trailing dot: "FEED.Example.INVALID." is
  // reported as "feed.example.invalid.". The bare top-level name is refused too.
  const std::pair<const char*, const char*> cases[] = {
      {"http://releases.quillory.invalid/latest.json", "releases.quillory.invalid"},
      {"https://FEED.Example.INVALID./x", "feed.example.invalid."},
      {"http://invalid/", "invalid"},
  };
  for (const auto& [url, host] : cases) {
    HttpRequest r;
    r.url = url;
    r.timeout = 30s;
    auto res = http_fetch(r);
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error(), std::string("Could not resolve host: ") + host + " (a name under .invalid never resolves)");
  }
  HttpRequest seen;
  seen.url = proxy.url("/__requests");
  seen.proxy = ProxyMode::None;
  auto list = http_fetch(seen);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->body, "[]");
}

TEST_F(HttpClientTest, StreamDeliversEveryByte) {
  auto env = testing::no_proxy_env();
  HttpRequest r;
  r.method = "POST";
  r.url = raw_->url("/stream");
  r.body = R"({"jsonrpc":"2.0","id":3,"method":"x"})";
  std::string all;
  long status = 0;
  auto head = http_stream(
      r, [&](const HttpResponseHead& h) { status = h.status; },
      [&](std::string_view chunk) {
        // A chunk can end in the middle of a multi-byte character, so the pieces are joined first
        // and searched after the stream has ended.
        all += chunk;
        return true;
      });
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(status, 200);
  EXPECT_NE(all.find("caf\xc3\xa9 \xe2\x9c\x93"), std::string::npos) << all;
}

TEST(HttpClientRules, Origins) {
  // An origin is scheme, host and port, with a missing port filled in as 80 for http and 443 for
  // https. Scheme and host ignore case. Hosts must match in full: "a.example" is a prefix of
  // "a.example.evil" and still differs. Text that is not a URL matches nothing.
  EXPECT_TRUE(same_origin("http://127.0.0.1/a", "http://127.0.0.1:80/b?c"));
  EXPECT_TRUE(same_origin("HTTPS://Example.ORG/", "https://example.org:443/x"));
  EXPECT_FALSE(same_origin("http://127.0.0.1:80/", "https://127.0.0.1:80/"));
  EXPECT_FALSE(same_origin("http://127.0.0.1:8080/", "http://127.0.0.1:8081/"));
  EXPECT_FALSE(same_origin("http://127.0.0.1/", "http://127.0.0.2/"));
  EXPECT_FALSE(same_origin("http://a.example/", "http://a.example.evil/"));
  EXPECT_FALSE(same_origin("http://127.0.0.1/", "not a url"));
}

// Where a request bounced between real servers ends, and what it still carries there.
class HttpRedirectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http_global_init();
    peers_ = new testing::RedirectPeers();
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  // The peers live as long as the suite, so their records are cleared before each test.
  void SetUp() override { peers_->reset(); }
  // A pointer, so that the servers start in SetUpTestSuite and not during static initialisation of
  // the test program.
  static inline testing::RedirectPeers* peers_ = nullptr;
};

TEST_F(HttpRedirectTest, CredentialsStayWithTheirOrigin) {
  auto env = testing::no_proxy_env();
  using testing::RedirectPeers;
  const auto& P = *peers_;
  const std::string a = P.base("a"), b = P.base("b"), c = P.base("c"), d = P.base("d"), d_tls = P.base("dTls");
  struct Case {
    const char* what;
    std::string url;
    // The number of redirects on the way; the servers together must record one request more than
    // this.
    size_t hops;
    std::string server;  // where it ends
    bool tls;
    bool kept;     // Authorization, X-Api-Key and Cookie still sent at the end
    bool as_post;  // still a POST with its body and Content-Type
  };
  // 307 and 308 keep method and body, while 302 and 303 turn the POST into a GET. The two "one
  // port" cases end on server "d" either way, so the tls flag tells the endpoints apart. In the
  // last case a sends to c and c back to a: the credentials dropped on leaving a must not return,
  // although the final origin equals the first.
  const Case cases[] = {
      {"same origin, 307", RedirectPeers::hop(a, 307, a + "/end"), 1, "a", false, true, true},
      {"same origin, 308 to a relative Location", RedirectPeers::hop(a, 308, "/end"), 1, "a", false, true, true},
      {"same origin, 303 turns the POST into a GET", RedirectPeers::hop(a, 303, "/end"), 1, "a", false, true, false},
      {"other port, 308", RedirectPeers::hop(a, 308, b + "/end"), 1, "b", false, false, true},
      {"other host, 307", RedirectPeers::hop(a, 307, c + "/end"), 1, "c", false, false, true},
      {"other host, 302 turns the POST into a GET", RedirectPeers::hop(a, 302, c + "/end"), 1, "c", false, false,
       false},
      {"other scheme, http to https on one port", RedirectPeers::hop(d, 307, d_tls + "/end"), 1, "d", true, false,
       true},
      {"other scheme, https to http on one port", RedirectPeers::hop(d_tls, 308, d + "/end"), 1, "d", false, false,
       true},
      {"away and back again", RedirectPeers::hop(a, 307, RedirectPeers::hop(c, 307, a + "/end")), 2, "a", false, false,
       true},
  };
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  for (const auto& k : cases) {
    peers_->reset();
    HttpRequest r;
    r.method = "POST";
    r.url = k.url;
    r.body = body;
    r.ca_file = P.ca_file();
    r.timeout = 10s;
    r.headers = {{"Content-Type", "application/json"},
                 {"Accept", "application/json, text/event-stream"},
                 {"Authorization", "Bearer secret-token"},
                 {"X-Api-Key", "secret-key"},
                 {"Cookie", "sid=secret-cookie"}};
    auto res = http_fetch(r);
    ASSERT_TRUE(res.ok()) << k.what << ": " << res.error();
    EXPECT_EQ(res->status, 200) << k.what;
    auto recs = peers_->requests();
    ASSERT_EQ(recs.size(), k.hops + 1) << k.what << ": " << recs.dump();
    // Shows that the key was sent at the start, so its absence at the end is the redirect's doing.
    EXPECT_EQ(testing::recorded_header(recs[0], "x-api-key"), "secret-key") << k.what;
    const json& last = recs.back();
    EXPECT_EQ(last["server"], k.server) << k.what;
    EXPECT_EQ(last["tls"], k.tls) << k.what;
    EXPECT_EQ(last["url"], "/end") << k.what;
    // libcurl by itself holds back Authorization and Cookie on a change of origin but passes on
    // custom headers such as X-Api-Key, so all three are checked.
    for (const char* name : {"authorization", "x-api-key", "cookie"}) {
      EXPECT_EQ(testing::recorded_header(last, name).has_value(), k.kept) << k.what << ": " << name;
    }
    // Accept is no credential and has to arrive in every case, which shows that a change of origin
    // does not strip all the caller's headers.
    EXPECT_EQ(testing::recorded_header(last, "accept"), "application/json, text/event-stream") << k.what;
    EXPECT_EQ(last["method"], k.as_post ? "POST" : "GET") << k.what;
    EXPECT_EQ(last["body"], k.as_post ? body : "") << k.what;
    EXPECT_EQ(testing::recorded_header(last, "content-type").has_value(), k.as_post) << k.what;
  }
}

TEST_F(HttpRedirectTest, LimitsOfFollowing) {
  auto env = testing::no_proxy_env();
  using testing::RedirectPeers;
  const std::string a = peers_->base("a");
  HttpRequest r;
  r.timeout = 10s;
  // Two redirects are nested here: with a limit of 1 the first is followed and the second ends the
  // request with an error.
  r.url = RedirectPeers::hop(a, 302, RedirectPeers::hop(a, 302, a + "/end"));
  r.max_redirects = 1;
  auto res = http_fetch(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "Maximum (1) redirects followed");

  // The request object is reused, so the limit goes back up; otherwise it would still be 1 for the
  // cases below.
  r.max_redirects = 10;
  // The refusal of .invalid names applies to a redirect's target as well as to the URL the caller
  // gave.
  r.url = RedirectPeers::hop(a, 302, "http://elsewhere.invalid/end");
  res = http_fetch(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "Could not resolve host: elsewhere.invalid (a name under .invalid never resolves)");

  // A redirect must not lead out of http and https, or a server could make the client read a local
  // file.
  r.url = RedirectPeers::hop(a, 307, "file:///etc/passwd");
  res = http_fetch(r);
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().find("only http and https"), std::string::npos) << res.error();

  // Not following: the redirect itself is the answer, its body included.
  r.url = RedirectPeers::hop(a, 307, a + "/end");
  r.follow_redirects = false;
  res = http_fetch(r);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 307);
  EXPECT_EQ(res->body, "moved");
}

}  // namespace
}  // namespace quillory
