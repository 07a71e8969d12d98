// Hostile server answers on every reader of outside JSON: nesting past the
// limit is refused with its text and the connection stays usable; a long
// unparsable line is quoted only in part.
#include <gtest/gtest.h>

#include "mcp/http_connection.h"
#include "mcp/http_proxy.h"
#include "mcp/oauth_discovery.h"
#include "mcp/stderr_reader.h"
#include "mcp/stdio_connection.h"
#include "mcp_test_util.h"
#include "support/deep_json.h"
#include "support/http_fixtures.h"

namespace quillory::mcp {
namespace {

using quillory::testing::deep_answer;
using quillory::testing::depth_cases;
using quillory::testing::kTooDeepText;
using quillory::testing::nested_arrays;
using namespace std::chrono_literals;

// The size test has to come first: for an s shorter than tail the unsigned subtraction would wrap
// round.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Levels of the answer's "result" list, for the accepted rows.
size_t result_levels(const json& result) {
  // Follows the first element down and counts the lists, so [[[]]] gives 3 and a value that is no
  // list gives 0. The empty innermost list ends the walk before its missing first element is read.
  size_t d = 0;
  for (const json* at = &result; at->is_array(); at = &(*at)[0]) {
    ++d;
    if (at->empty()) break;
  }
  return d;
}

// Every test gets its own Node child in "hostile" mode, and send and TearDown reach it through
// id_. GoogleTest runs TearDown after a failed SetUp too, and id_ is then still empty.
class StdioHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = mcp_connect_stdio({infos_, conns_}, {"hostile", "node", {test::fixture("raw-line-server.mjs"), "hostile"}},
                               {logs_, discoveries_, nullptr});
    ASSERT_TRUE(r.ok()) << r.error();
    id_ = r.value();
  }
  void TearDown() override { mcp_disconnect({infos_, conns_}, id_); }
  // The limit bounds the wait for an answer. Tests whose line cannot be matched to a request pass
  // a shorter one, because their call ends when the limit runs out.
  Result<ojson> send(const std::string& method, json params, int rid, std::chrono::milliseconds limit = 10s) {
    return mcp_send_message(conns_, {id_, method, std::move(params), json(rid)}, limit);
  }

  Locked<McpConnectionMap> infos_;
  Locked<StdioConnectionMap> conns_;
  SharedLogStore logs_ = std::make_shared<Locked<LogStore>>();
  SharedDiscoveries discoveries_ = std::make_shared<Locked<DiscoveryMap>>();
  std::string id_;
};

// Deep and harmless requests alternate on one connection with a fresh ID each time, so a reader
// knocked out of step by a refused line would fail the ping that follows it.
TEST_F(StdioHostile, DeepAnswerIsRefusedAndTheConnectionGoesOn) {
  int rid = 1;
  for (const auto& c : depth_cases()) {
    SCOPED_TRACE(c.depth);
    auto r = send("deep", {{"depth", c.depth}}, ++rid);
    if (c.accepted) {
      ASSERT_TRUE(r.ok()) << r.error().substr(0, 300);
      EXPECT_EQ(r.value()["id"], rid);
      // The answer's outer object takes one level, so a depth of 5 leaves 4 nested lists in
      // "result".
      EXPECT_EQ(result_levels(json(r.value()["result"])), c.depth - 1);
      EXPECT_EQ(dump_safe(r.value()), deep_answer(rid, c.depth));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind("Failed to parse response '", 0), 0u) << r.error().substr(0, 100);
      EXPECT_TRUE(ends_with(r.error(), std::string(": ") + kTooDeepText)) << r.error().substr(r.error().size() - 100);
    }
    auto next = send("ping", json::object(), ++rid);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value()["result"]["method"], "ping");
  }
}

TEST_F(StdioHostile, LongUnparsableLineIsQuotedInPart) {
  // This is 1048576 bytes, the number that the expected error text repeats.
  const size_t size = 1 << 20;
  // A line that names no request is passed over and told when the request ends.
  auto r = send("garbage", {{"size", size}}, 1, 5s);
  ASSERT_FALSE(r.ok());
  // The 1000th character is "é": kept whole, then the line's length.
  const std::string head = "Failed to parse response '" + std::string(999, 'x') + "\xC3\xA9...' (1048576 bytes): ";
  // The "é" takes two bytes, so a cut after byte 1000 would split it. The quoted part is 999 + 2 =
  // 1001 bytes.
  ASSERT_EQ(r.error().substr(0, head.size()), head);
  // The search starts behind the quoted part, so the match has to come from the parser's reason.
  EXPECT_NE(r.error().find("parse error", head.size()), std::string::npos);
  // Leaves room for the 1001 quoted bytes and the parser's message, while a full copy of the line
  // would go far beyond it.
  EXPECT_LT(r.error().size(), 2200u);

  // A short bad line is still quoted whole.
  auto small = send("garbage", {{"size", 1001}}, 2, 5s);
  // The 1001 bytes here are exactly 1000 characters, the longest line quoted whole: the closing
  // quote follows at once, with no dots and no length.
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error().rfind("Failed to parse response '" + std::string(999, 'x') + "\xC3\xA9" + "': ", 0), 0u)
      << small.error().substr(0, 80);
}

class HttpHostile : public quillory::testing::RawFixtureSuite {
 protected:
  HttpMcpLimits limits() const {
    HttpMcpLimits l;
    l.connect_stream = 2s;
    l.send_stream = 2s;
    l.sse_endpoint = l.sse_initialize = l.sse_answer = 3s;
    return l;
  }
  // GoogleTest's ASSERT macros need a function that returns void, so a failed connect is recorded
  // with EXPECT and told to the caller as an empty ID.
  std::string connect(const std::string& path, const std::string& transport) {
    auto r = mcp_connect_http(state_, raw_->url(path), {}, limits());
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok()) return "";
    EXPECT_EQ((*r)["transport"], transport);
    return (*r)["connectionId"];
  }
  quillory::testing::ScopedEnv env_ = quillory::testing::no_proxy_env();
  HttpMcpConnectionState state_;
};

// One connection per transport carries the whole depth table. The refusal text depends on the
// transport, but the ping after each row must work on all three.
TEST_F(HttpHostile, DeepAnswersOnEachTransport) {
  struct Transport {
    std::string path, name, refused;
  };
  const Transport transports[] = {
      {"/json", "streamable", std::string("Invalid JSON: ") + kTooDeepText},
      // An event whose data does not read is no answer; the body then ends.
      {"/stream", "streamable-sse", "Failed to parse SSE response for 'deep'"},
      {"/legacy/relative", "sse", std::string("Invalid response JSON: ") + kTooDeepText},
  };
  for (const auto& t : transports) {
    std::string id = connect(t.path, t.name);
    ASSERT_FALSE(id.empty());
    int rid = 1;
    for (const auto& c : depth_cases()) {
      SCOPED_TRACE(t.path + " " + std::to_string(c.depth));
      auto r = mcp_http_send(state_, id, "deep", json{{"depth", c.depth}}, json(++rid), limits());
      if (c.accepted) {
        ASSERT_TRUE(r.ok()) << r.error().substr(0, 300);
        EXPECT_EQ(result_levels(r.value()["result"]), c.depth - 1);
        // Lengths are compared instead of texts because json sorts its members, so their order may
        // differ from the fixture's while the length stays the same.
        EXPECT_EQ(dump_safe(ojson(r.value())).size(), deep_answer(rid, c.depth).size());
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), t.refused);
      }
      auto next = mcp_http_send(state_, id, "ping", json::object(), json(++rid), limits());
      ASSERT_TRUE(next.ok()) << next.error();
      EXPECT_EQ(next.value()["result"]["method"], "ping");
    }
  }
}

// The body travels as a string, so its nesting does not count against the limit. At depth 100000
// the outer object and 99999 lists already need 200000 brackets and braces, which gives the lower
// bound for the envelope.
TEST_F(HttpHostile, PassThroughHandsADeepBodyBackAsText) {
  auto r = http_proxy(raw_->url("/p/deep?depth=100000"), "GET", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["body"], deep_answer(1, 100000));
  EXPECT_GT(dump_safe(r.value()).size(), 200000u);  // the page's envelope is written from it
}

// Runs the same depth table through two more readers that fail differently: a log record that is
// too deep vanishes without an error, while a discovery message returns the limit's text.
TEST(LogRecordsAndDiscovery, NestingLimit) {
  for (const auto& c : depth_cases()) {
    SCOPED_TRACE(c.depth);
    // Outer object, then depth - 1 levels in an extra member.
    const std::string nested = nested_arrays(c.depth - 1);
    auto entry = structured_log_entry(R"({"message":"m","level":"warning","extra":)" + nested + "}", std::nullopt);
    EXPECT_EQ(entry.has_value(), c.accepted);  // a record that does not read is dropped
    if (entry) EXPECT_EQ(entry->level, "warning");

    // The other members make up a complete discovery message, so the nesting under "x" is what
    // decides between acceptance and refusal.
    auto info = parse_discovery_json(
        R"({"type":"oauth_discovery","port":4555,"resourceUri":"http://localhost:4555","authorizationServers":[],)"
        R"("scopesSupported":[],"wellKnownEndpoints":{"authorizationServer":"a","protectedResource":"p"},"x":)" +
        nested + "}");
    if (c.accepted) {
      ASSERT_TRUE(info.ok()) << info.error();
      EXPECT_EQ(info->port, 4555);
    } else {
      ASSERT_FALSE(info.ok());
      EXPECT_EQ(info.error(), kTooDeepText);
    }
  }
}

}  // namespace
}  // namespace quillory::mcp
