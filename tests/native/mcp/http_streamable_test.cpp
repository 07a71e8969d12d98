// The streamable transport's session life: the handshake's notification,
// answers whose event stream the server ends early, and the session's end.
#include <gtest/gtest.h>

#include "mcp/http_connection.h"
#include "support/http_fixtures.h"

namespace quillory::mcp {
namespace {

using namespace std::chrono_literals;

// Each wait set here lasts at most 5 seconds, so an unanswered exchange fails a test soon. Limits
// not set keep their default values.
HttpMcpLimits quick() {
  HttpMcpLimits l;
  l.request = 5s;
  l.connect_stream = 400ms;
  l.send_stream = 3s;
  l.session_end = 2s;
  return l;
}

class HttpStreamable : public testing::RawFixtureSuite {
 protected:
  // Gives an empty string when connecting fails, after recording the failure. It uses EXPECT
  // because the fatal assertions work only in functions returning void, so each caller must stop
  // on an empty id itself.
  std::string connect(const std::string& path, const std::map<std::string, std::string>& headers = {}) {
    auto r = mcp_connect_http(state_, raw_->url(path), headers, quick());
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? (*r)["connectionId"].get<std::string>() : std::string();
  }
  // The recorded requests of one HTTP method.
  json requests_of(const std::string& method) {
    json out = json::array();
    for (const auto& r : raw_->requests()) {
      if (r["method"] == method) out.push_back(r);
    }
    return out;
  }
  // Declared before state_, so it is built first and destroyed last and its environment covers the
  // whole life of the connections.
  testing::ScopedEnv env_ = testing::no_proxy_env();
  HttpMcpConnectionState state_;
};

TEST_F(HttpStreamable, AnswerStreamEndedEarlyIsResumed) {
  struct Case {
    std::string method;
    // Number of GET requests the call must make after its POST.
    size_t gets;
    std::string error;  // empty: answered
  };
  // A resumed stream may itself end early, and resume-never shows the limit: after three GETs the
  // call gives up with the parse error. The no-id case fails without a GET, and resume-refused
  // stops at its first one, adding the HTTP status to the error.
  const Case cases[] = {
      {"resume-once", 1, ""},
      {"resume-twice", 2, ""},
      {"resume-never", 3, "Failed to parse SSE response for 'resume-never'"},
      {"no-id", 0, "Failed to parse SSE response for 'no-id'"},
      {"resume-refused", 1,
       "Failed to parse SSE response for 'resume-refused': the resumed stream was answered with HTTP 405"},
  };
  const std::string id = connect("/resume", {{"X-Extra", "1"}});
  ASSERT_FALSE(id.empty());
  for (const auto& c : cases) {
    // Clears the recorded requests but not the session, so the count below covers this case alone.
    raw_->reset();
    auto r = mcp_http_send(state_, id, c.method, std::nullopt, json(11), quick());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.method << ": " << r.error();
      EXPECT_EQ((*r)["id"], 11);
      EXPECT_EQ((*r)["result"]["method"], c.method);
    } else {
      // The message is built only when the assertion fails, which is just when r holds a value to
      // dump.
      ASSERT_FALSE(r.ok()) << c.method << ": " << r->dump();
      EXPECT_EQ(r.error(), c.error);
    }
    auto gets = requests_of("GET");
    ASSERT_EQ(gets.size(), c.gets) << c.method << ": " << gets.dump();
    for (const auto& g : gets) {
      EXPECT_EQ(g["url"], "/resume");
      EXPECT_EQ(testing::recorded_header(g, "accept"), "text/event-stream");
      EXPECT_EQ(testing::recorded_header(g, "mcp-session-id"), "s-resume");
      EXPECT_EQ(testing::recorded_header(g, "x-extra"), "1");
      // A missing header becomes an empty string and fails the prefix check, instead of an empty
      // optional being read.
      EXPECT_TRUE(testing::recorded_header(g, "last-event-id").value_or("").starts_with("ev-")) << g.dump();
    }
    // Each GET continues from the last event id the stream before it named.
    for (size_t i = 1; i < gets.size(); ++i) {
      EXPECT_NE(testing::recorded_header(gets[i], "last-event-id"),
                testing::recorded_header(gets[i - 1], "last-event-id"));
    }
  }
}

TEST_F(HttpStreamable, ResumeStaysWithinTheCallsDeadline) {
  const std::string id = connect("/resume");
  ASSERT_FALSE(id.empty());
  auto l = quick();
  l.send_stream = 120ms;  // room for two waits of 50 ms, not three
  auto r = mcp_http_send(state_, id, "resume-never", std::nullopt, json(3), l);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to parse SSE response for 'resume-never'");
  // With the usual limit this method makes three GETs. Here two waits take 100 ms and a third
  // would end at 150 ms, past the 120 ms allowed. It is an upper bound because a slow machine may
  // manage fewer.
  EXPECT_LT(requests_of("GET").size(), 3u);
}

TEST_F(HttpStreamable, EventOverTheSizeCapEndsTheCall) {
  const std::string id = connect("/json");
  ASSERT_FALSE(id.empty());
  auto r = mcp_http_send(state_, id, "huge-event", std::nullopt, json(4), quick());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to parse SSE response for 'huge-event': Message from the server exceeds 16777216 bytes");
}

TEST_F(HttpStreamable, DisconnectEndsTheSession) {
  const std::string resumed = connect("/resume", {{"X-Extra", "1"}});
  const std::string refused = connect("/json");  // this server answers DELETE with 404
  ASSERT_FALSE(resumed.empty());
  ASSERT_FALSE(refused.empty());
  // Both connections are open by now, so the record holds only what disconnecting sends.
  raw_->reset();

  mcp_http_disconnect(state_, resumed, quick());
  auto deletes = requests_of("DELETE");
  ASSERT_EQ(deletes.size(), 1u) << raw_->requests().dump();
  EXPECT_EQ(deletes[0]["url"], "/resume");
  EXPECT_EQ(testing::recorded_header(deletes[0], "mcp-session-id"), "s-resume");
  EXPECT_EQ(testing::recorded_header(deletes[0], "x-extra"), "1");
  EXPECT_EQ(deletes[0]["body"], "");

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  mcp_http_disconnect(state_, refused, quick());
  // Both captures end before the expectations, because a failure reported while standard output is
  // captured would land in the captured text.
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("[MCP HTTP] Ending the session failed: HTTP 404"), std::string::npos) << err;
  EXPECT_NE(out.find("[MCP HTTP] Disconnected: " + refused), std::string::npos) << out;
  // The 404 is logged but does not keep the entry: the refused connection is removed like the
  // first.
  EXPECT_EQ(state_.connections.lock()->size(), 0u);

  // A connection without a session (the older transport) sends no DELETE.
  auto sse = mcp_connect_http(state_, raw_->url("/legacy/relative"), {}, quick());
  ASSERT_TRUE(sse.ok()) << sse.error();
  raw_->reset();
  mcp_http_disconnect(state_, (*sse)["connectionId"], quick());
  EXPECT_EQ(requests_of("DELETE").size(), 0u);
}

}  // namespace
}  // namespace quillory::mcp
