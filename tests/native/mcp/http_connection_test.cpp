/*
 * Covers the HTTP side of the MCP client, from its pure rules to connects and sends against Node
 * servers. A connect tries a streamable POST first and then falls back to an SSE stream with a
 * message endpoint of its own. A successful connect registers the connection in the shared state,
 * where sends and disconnects find it by ID. The raw fixture records what it receives, so headers,
 * bodies and their order can be checked; the SDK fixture runs the same calls against a real
 * protocol implementation. The closing tests replace a session that the server no longer knows.
 */
#include "mcp/http_connection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

#include "mcp/stream_answer.h"
#include "support/http_fixtures.h"

namespace quillory::mcp {
namespace {

using quillory::testing::NodeFixture;
using quillory::testing::ScopedEnv;
using namespace std::chrono_literals;

// The members stand in alphabetical order because json sorts them when it writes, and this text is
// compared byte for byte with the recorded body.
const std::string kInitializeText =
    R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{"prompts":{},"resources":{},"tools":{}},)"
    R"("clientInfo":{"name":"Quillory","version":"1.0.0"},"protocolVersion":"2024-11-05"}})";
const std::string kSseClosed = "SSE connection closed before sending endpoint";
const std::string kNoEndpoint = "Timeout waiting for SSE endpoint event. Server may not support SSE transport.";
// Neither transport answered: both causes, streamable HTTP first.
std::string both(const std::string& streamable, const std::string& sse) {
  return "Streamable HTTP: " + streamable + "\nSSE: " + sse;
}
const std::string kPlain404 = "HTTP 404 (text/plain)";

// Limits short enough for a test run. A test that provokes one timeout lowers that single field
// further, so the other steps keep their normal time.
HttpMcpLimits quick() {
  HttpMcpLimits l;
  l.request = 5s;
  l.connect_stream = 400ms;
  l.send_stream = 2s;
  l.sse_endpoint = 3s;
  l.sse_initialize = 3s;
  l.sse_answer = 3s;
  return l;
}

size_t registered(HttpMcpConnectionState& s) { return s.connections.lock()->size(); }

// Counts open descriptors or threads when pointed at the matching folder under /proc/self. Reading
// the descriptor folder opens one descriptor itself, which is in every such count and so cancels
// out when two are compared.
size_t entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// ------------------------------------------------------------ pure rules

TEST(HttpMcpRules, ConnectionIdIsHttpAndAVersion4Uuid) {
  std::string a = new_http_connection_id(), b = new_http_connection_id();
  EXPECT_NE(a, b);
  // Five characters for "http_" and 36 for the UUID. Within the UUID, index 14 holds the version
  // digit and index 19 the variant, which is 8, 9, a or b for version 4.
  ASSERT_EQ(a.size(), 41u);
  EXPECT_EQ(a.substr(0, 5), "http_");
  EXPECT_EQ(a[5 + 14], '4');
  EXPECT_NE(std::string("89ab").find(a[5 + 19]), std::string::npos);
  for (char c : a.substr(5)) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'a' && c <= 'f')) << a;
}

TEST(HttpMcpRules, MessageBuilding) {
  struct Case {
    std::optional<json> params, id;
    std::string text;
  };
  // Missing and null parameters both become {}. A missing or null ID is left out altogether, which
  // turns the message into a notification.
  const Case cases[] = {
      {std::nullopt, std::nullopt, R"({"jsonrpc":"2.0","method":"m","params":{}})"},
      {json(nullptr), json(nullptr), R"({"jsonrpc":"2.0","method":"m","params":{}})"},
      {json{{"b", 1}, {"a", 2}}, json(5), R"({"id":5,"jsonrpc":"2.0","method":"m","params":{"a":2,"b":1}})"},
      {json::array({1}), json("x"), R"({"id":"x","jsonrpc":"2.0","method":"m","params":[1]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_http_message("m", c.params, c.id).dump(), c.text);
}

TEST(HttpMcpRules, IdsCompareAsJsonValuesOfOneKind) {
  struct Case {
    json a, b;
    bool same;
  };
  // Signed and unsigned integers count as one kind, while 7.0 and "7" do not match 7. The pair of
  // -1 and 18446744073709551615 shares the same 64 bits, so a comparison that cast one to the
  // other's type would wrongly call them equal.
  const Case cases[] = {
      {json(7), json(7), true},
      {json(7), json("7"), false},
      {json(7), json(7u), true},
      {json(7), json(7.0), false},
      {json(1.5), json(1.5), true},
      {json("a"), json("a"), true},
      {json(-1), json(18446744073709551615u), false},
      {json(nullptr), json(nullptr), true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_jsonrpc_id(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// Tab, space and the empty value pass. Other control bytes, 0x7f and bytes outside ASCII do not.
TEST(HttpMcpRules, VisibleHeaderValuesIncludeTheSpace) {
  EXPECT_TRUE(is_visible_header_value("application/json; charset=utf-8"));
  EXPECT_TRUE(is_visible_header_value("a\tb"));
  EXPECT_TRUE(is_visible_header_value(""));
  EXPECT_FALSE(is_visible_header_value("caf\xc3\xa9"));
  EXPECT_FALSE(is_visible_header_value("a\x01"));
  EXPECT_FALSE(is_visible_header_value("a\x7f"));
}

TEST(HttpMcpRules, EndpointResolution) {
  struct Case {
    std::string base, endpoint, result;
    bool ok;
  };
  // A leading slash replaces the whole path, while a plain name replaces the last segment:
  // "messages?x=1" against /a/sse gives /a/messages?x=1. A full URL is taken as it is, even on
  // another host. In the failing row, result holds the start of the error.
  const Case cases[] = {
      {"http://localhost:3000/sse", "/messages?sessionId=abc", "http://localhost:3000/messages?sessionId=abc", true},
      {"http://localhost:3000/a/sse", "messages?x=1", "http://localhost:3000/a/messages?x=1", true},
      {"http://localhost:3000/sse", "https://other.example/m", "https://other.example/m", true},
      {"http://localhost:3000/sse", "http://x/y", "http://x/y", true},
      {"not a url", "/messages", "Invalid base URL: ", false},
  };
  for (const auto& c : cases) {
    auto r = resolve_sse_endpoint(c.base, c.endpoint);
    ASSERT_EQ(r.ok(), c.ok) << c.endpoint;
    if (c.ok) {
      EXPECT_EQ(*r, c.result);
    } else {
      EXPECT_EQ(r.error().rfind(c.result, 0), 0u) << r.error();
    }
  }
}

TEST(HttpMcpRules, AnswerForARequestId) {
  struct Case {
    json message;
    std::optional<json> id;
    bool answer;
  };
  // An answer needs "result" or "error" and a matching ID, so a server's own request with ID 2 is
  // no answer to our request 2. When no ID is asked for, any result will do, as the row with ID 9
  // shows.
  const Case cases[] = {
      {{{"id", 2}, {"result", json::object()}}, json(2), true},
      {{{"id", 3}, {"result", json::object()}}, json(2), false},
      {{{"id", "2"}, {"error", {{"code", 1}}}}, json(2), false},
      {{{"id", nullptr}, {"error", {{"code", -32700}}}}, json(2), true},  // it could not read our id
      {{{"result", json::object()}}, json(2), false},
      {{{"id", 2}, {"method", "ping"}}, json(2), false},
      {{{"progress", 1}}, std::nullopt, false},
      {{{"id", 9}, {"result", json::object()}}, std::nullopt, true},
      {json::array({1}), json(2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_answer_for(c.message, c.id), c.answer) << c.message;
}

// ------------------------------------------------------------ raw fixture

class HttpMcpRaw : public testing::RawFixtureSuite {
 protected:
  // Holds the environment override for the whole test. PostsUseTheProxyTheStreamDoesNot sets
  // HTTP_PROXY on top of it. Being declared before state_, it is undone after the connections are
  // destroyed.
  testing::ScopedEnv env_ = testing::no_proxy_env();
  HttpMcpConnectionState state_;
};

TEST_F(HttpMcpRaw, TransportSelection) {
  struct Case {
    std::string path;
    std::string transport;  // empty: connect fails with `error`
    std::string error;
  };
  // A success status alone is not enough for the streamable transport: 201, 202 and a 200 with
  // HTML fall through to the SSE attempt just as a 404 does. When both attempts fail, the error
  // names both causes.
  const Case cases[] = {
      {"/json", "streamable", ""},
      {"/json-charset", "streamable", ""},
      {"/json-error", "streamable", ""},
      {"/stream", "streamable-sse", ""},
      {"/stream-never", "", both("HTTP 200 (text/event-stream): no answer in the event stream", kSseClosed)},
      {"/status/201", "", both("HTTP 201 (text/plain)", kSseClosed)},
      {"/status/202", "", both("HTTP 202 (text/plain)", kSseClosed)},
      {"/status/404", "", both(kPlain404, kSseClosed)},
      {"/status/405", "", both("HTTP 405 (text/plain)", kSseClosed)},
      {"/html", "", both("HTTP 200 (text/html)", kSseClosed)},
      {"/legacy/relative", "sse", ""},
      {"/legacy/absolute", "sse", ""},
      {"/legacy/close", "", both(kPlain404, kSseClosed)},
      {"/legacy/early-close", "", both(kPlain404, "SSE channel closed before receiving initialize response")},
  };
  size_t ok = 0;
  for (const auto& c : cases) {
    // All rows share state_, so the count after the loop covers the whole table.
    auto r = mcp_connect_http(state_, raw_->url(c.path), {}, quick());
    if (c.transport.empty()) {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    ++ok;
    EXPECT_EQ((*r)["transport"], c.transport) << c.path;
    // The initialize request goes out with ID 1, so its answer must carry the same.
    EXPECT_EQ((*r)["result"]["id"], 1) << c.path;
    EXPECT_EQ((*r)["result"]["jsonrpc"], "2.0") << c.path;
    std::string id = (*r)["connectionId"];
    EXPECT_EQ(id.rfind("http_", 0), 0u);
    EXPECT_EQ(state_.connections.lock()->count(id), 1u);
  }
  EXPECT_EQ(registered(state_), ok);  // failed connects register nothing
}

TEST_F(HttpMcpRaw, ResultIsTheWholeAnswer) {
  // A JSON-RPC error in answer to initialize still counts as a connect. The caller gets the whole
  // message and has to look for "error" in it.
  auto err = mcp_connect_http(state_, raw_->url("/json-error"), {}, quick());
  ASSERT_TRUE(err.ok()) << err.error();
  EXPECT_EQ((*err)["result"]["error"]["message"], "no initialize here");
  auto streamed = mcp_connect_http(state_, raw_->url("/stream"), {}, quick());
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  // The answer's "é" arrived split over two network chunks.
  EXPECT_EQ((*streamed)["result"]["result"]["text"], "caf\xc3\xa9 \xe2\x9c\x93");
}

TEST_F(HttpMcpRaw, StreamableRequestsOnTheWire) {
  // This server refuses notifications with 500: the connect still succeeds.
  ::testing::internal::CaptureStderr();
  auto r = mcp_connect_http(state_, raw_->url("/json"), {{"Authorization", "Bearer t0k"}, {"X-Extra", "1"}}, quick());
  // Ends the capture before any assertion can return, so that a failure is not swallowed along
  // with the captured text.
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(err.find("[MCP HTTP] Initialized notification failed: HTTP 500"), std::string::npos) << err;
  auto recs = raw_->requests();
  // One POST for initialize and one for the notification. A streamable answer means that no SSE
  // attempt follows.
  ASSERT_EQ(recs.size(), 2u) << recs.dump();
  EXPECT_EQ(recs[0]["method"], "POST");
  EXPECT_EQ(recs[0]["body"], kInitializeText);
  // The server names the session in its answer to this request, so there is nothing to send yet.
  EXPECT_EQ(testing::recorded_header(recs[0], "mcp-session-id"), std::nullopt);
  EXPECT_EQ(recs[1]["body"], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // Both carry the same headers; the notification also the session the server gave.
  for (const auto& rec : recs) {
    EXPECT_EQ(testing::recorded_header(rec, "content-type"), "application/json");
    EXPECT_EQ(testing::recorded_header(rec, "accept"), "application/json, text/event-stream");
    EXPECT_EQ(testing::recorded_header(rec, "authorization"), "Bearer t0k");
    EXPECT_EQ(testing::recorded_header(rec, "x-extra"), "1");
  }
  EXPECT_EQ(testing::recorded_header(recs[1], "mcp-session-id"), "s-json");

  // An event-stream server answers the notification with 202: nothing logged.
  raw_->reset();
  ::testing::internal::CaptureStderr();
  auto streamed = mcp_connect_http(state_, raw_->url("/stream"), {}, quick());
  err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  EXPECT_EQ(err.find("Initialized notification"), std::string::npos) << err;
  // The fixture's list was reset before this connect, so index 0 is again the initialize request.
  recs = raw_->requests();
  ASSERT_EQ(recs.size(), 2u) << recs.dump();
  EXPECT_EQ(recs[1]["body"], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(testing::recorded_header(recs[1], "mcp-session-id"), "s-stream");
}

TEST_F(HttpMcpRaw, SseRequestsOnTheWire) {
  auto r = mcp_connect_http(state_, raw_->url("/legacy/relative"), {{"X-Extra", "1"}}, quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["result"]["result"]["transport"], "legacy");
  auto recs = raw_->requests();
  // In order: the refused streamable POST, the GET that opens the stream, then initialize and the
  // notification, both posted to the endpoint that the stream named.
  ASSERT_EQ(recs.size(), 4u) << recs.dump();
  EXPECT_EQ(recs[0]["method"], "POST");  // the streamable attempt
  EXPECT_EQ(recs[1]["method"], "GET");
  EXPECT_EQ(recs[1]["url"], "/legacy/relative");
  EXPECT_EQ(testing::recorded_header(recs[1], "accept"), "*/*");
  EXPECT_EQ(testing::recorded_header(recs[1], "x-extra"), "1");
  // The path comes from the stream's endpoint event, not from the URL passed to connect. The text
  // after "relative-" is left out of the comparison.
  EXPECT_EQ(recs[2]["url"].get<std::string>().rfind("/legacy/messages?sessionId=relative-", 0), 0u);
  EXPECT_EQ(recs[2]["body"], kInitializeText);
  EXPECT_EQ(testing::recorded_header(recs[2], "accept"), "*/*");  // no Accept of its own
  EXPECT_EQ(testing::recorded_header(recs[2], "x-extra"), "1");
  // Over SSE the notification carries an empty "params", which the streamable one leaves out. Both
  // forms are fixed here because the bodies are compared as text.
  EXPECT_EQ(recs[3]["body"], R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
}

TEST_F(HttpMcpRaw, SseTimeoutsUseTheirLimits) {
  auto l = quick();
  l.sse_endpoint = 300ms;
  auto none = mcp_connect_http(state_, raw_->url("/legacy/none"), {}, l);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), both(kPlain404, kNoEndpoint));

  auto conn = mcp_connect_http(state_, raw_->url("/legacy/relative"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  // The connection above was made with the normal limits, so the 300 ms here apply to the wait for
  // this one answer and not to the handshake.
  l = quick();
  l.sse_answer = 300ms;
  auto silent = mcp_http_send(state_, (*conn)["connectionId"], "silence", std::nullopt, json(3), l);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "Timeout waiting for response to 'silence'");
}

TEST_F(HttpMcpRaw, FailedSseConnectsLeaveNoReaderBehind) {
  // A stream that sent its headers and then nothing: the reader would wait on
  // it for good unless the failed connect stops it.
  auto l = quick();
  l.sse_endpoint = 150ms;
  // Taken before the first connect, as the level that the process must come back to.
  const size_t fds = entries("/proc/self/fd"), threads = entries("/proc/self/task");
  // Six failed connects in a row, so that even one reader, socket or thread left behind per
  // attempt adds up to a clear rise.
  for (int i = 0; i < 6; ++i) {
    auto r = mcp_connect_http(state_, raw_->url("/legacy/silent"), {}, l);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), both(kPlain404, kNoEndpoint));
  }
  // The readers end on their own threads; give them a moment.
  auto settled = [&] { return entries("/proc/self/fd") <= fds && entries("/proc/self/task") <= threads; };
  // Polls for up to 20 seconds and then lets the assertions below report the actual counts. Fewer
  // than at the start is fine too, hence the <= in settled.
  for (auto until = std::chrono::steady_clock::now() + 20s; !settled() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LE(entries("/proc/self/fd"), fds);
  EXPECT_LE(entries("/proc/self/task"), threads);
  EXPECT_EQ(registered(state_), 0u);
}

TEST_F(HttpMcpRaw, NothingListening) {
  // Starting a server and stopping it yields a URL whose port was in use a moment ago and now has
  // no listener. The URL has to be read before the fixture is deleted.
  NodeFixture* gone = new NodeFixture("mcp/http-raw-server.mjs");
  std::string url = gone->url("/json");
  delete gone;
  auto r = mcp_connect_http(state_, url, {}, quick());
  ASSERT_FALSE(r.ok());
  // Why the streamable POST found nobody, then the SSE attempt's fixed text.
  EXPECT_EQ(r.error().rfind("Streamable HTTP: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("Couldn't connect"), std::string::npos) << r.error();
  const std::string sse = "\nSSE: " + kSseClosed;
  // The middle of the message is the system's own wording, so the test pins the start, the cause
  // and this fixed ending instead of the whole text.
  EXPECT_EQ(r.error().substr(r.error().size() - sse.size()), sse) << r.error();
}

// The fixture puts decoys ahead of the real answer. A send that took the first message, or
// compared IDs as text, would return the wrong one.
TEST_F(HttpMcpRaw, SseSendSkipsOtherMessagesAndMatchesIdKind) {
  auto conn = mcp_connect_http(state_, raw_->url("/legacy/absolute"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  std::string id = (*conn)["connectionId"];
  // The fixture sends a notification and then the same id as a string before the answer.
  auto r = mcp_http_send(state_, id, "tools/list", json(nullptr), json(7), quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["id"], 7);
  EXPECT_EQ((*r)["result"]["method"], "tools/list");
  // The null parameters went out as {}, which the fixture echoes back.
  EXPECT_EQ((*r)["result"]["params"], json::object());
  // The reverse case: a request whose ID is the string "7" must get its answer back with a string
  // and not the number.
  auto s = mcp_http_send(state_, id, "ping", std::nullopt, json("7"), quick());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ((*s)["id"], "7");
  EXPECT_EQ((*s)["result"]["method"], "ping");

  // Results arrive on the stream, but a refused POST has its reason in its own response. That
  // status and body become the error.
  auto refused = mcp_http_send(state_, id, "fail-post", std::nullopt, json(8), quick());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "HTTP 500: post refused");
  auto note = mcp_http_send(state_, id, "notifications/cancelled", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(note.ok()) << note.error();
  // Without an ID there is no answer to wait for, so the send returns this fixed message once the
  // POST is accepted.
  EXPECT_EQ(note->dump(), R"({"id":null,"jsonrpc":"2.0","result":{}})");
}

TEST_F(HttpMcpRaw, DisconnectWhileWaitingGivesChannelClosed) {
  auto conn = mcp_connect_http(state_, raw_->url("/legacy/relative"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  std::string id = (*conn)["connectionId"];
  auto l = quick();
  // Longer than the 5 seconds allowed after the disconnect, so the wait cannot end through its own
  // timeout and pass by accident.
  l.sse_answer = 20s;
  // The future from std::async waits for the call in its destructor, so the captured references
  // stay valid even if an assertion returns early.
  auto waiting = std::async(std::launch::async, [&] { return mcp_http_send(state_, id, "silence", {}, json(4), l); });
  // Still blocked after 300 ms, so the disconnect below meets a call that is waiting.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  mcp_http_disconnect(state_, id);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "disconnect must end the wait";
  auto r = waiting.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SSE channel closed");
  EXPECT_EQ(registered(state_), 0u);
  auto after = mcp_http_send(state_, id, "ping", {}, json(1), quick());
  EXPECT_EQ(after.error(), "HTTP connection not found: " + id);
}

TEST_F(HttpMcpRaw, SseStreamThatEndsIsToldOnceAndNeverAfterADisconnect) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> told;
  // The loss is reported from outside the test's own flow, hence the mutex and the condition
  // variable around told.
  HttpConnectionLost lost = [&](const std::string& id, const std::string& cause) {
    std::lock_guard<std::mutex> g(m);
    told.emplace_back(id, cause);
    cv.notify_all();
  };
  auto kept = mcp_connect_http(state_, raw_->url("/legacy/relative"), {}, quick(), lost);
  auto dropped = mcp_connect_http(state_, raw_->url("/legacy/relative"), {}, quick(), lost);
  ASSERT_TRUE(kept.ok() && dropped.ok());
  const std::string kept_id = (*kept)["connectionId"], dropped_id = (*dropped)["connectionId"];
  // Disconnected while its stream is still open, so the end of the streams below must not be
  // reported for this ID.
  mcp_http_disconnect(state_, dropped_id);

  raw_->post("/__end-legacy-streams");
  {
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(cv.wait_for(g, 20s, [&] { return !told.empty(); })) << "the end of the stream must be told";
  }
  // The cause is what the next call on the connection answers.
  auto next = mcp_http_send(state_, kept_id, "ping", {}, json(2), quick());
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), "SSE channel closed");
  // A loss that was already told must not be told again by a disconnect. It also ends the last
  // connection that holds the callback, which refers to locals of this test while state_ lives on
  // in the fixture.
  mcp_http_disconnect(state_, kept_id);
  std::lock_guard<std::mutex> g(m);
  // Comparing the whole list catches a second report for kept_id as well as any report for
  // dropped_id.
  EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{kept_id, "SSE channel closed"}}));
}

TEST_F(HttpMcpRaw, DisconnectOfUnknownIdPrintsNothing) {
  ::testing::internal::CaptureStdout();
  mcp_http_disconnect(state_, "http_unknown");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(HttpMcpRaw, StreamableSendAnswers) {
  auto conn = mcp_connect_http(state_, raw_->url("/json"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  std::string id = (*conn)["connectionId"];
  struct Case {
    std::string method;
    bool ok;
    std::string text;  // the answer's result.method, or the error
  };
  // In a failing row, text is the complete error. An empty body and a body of another type give
  // the same message, told apart by the status and content type at its end.
  const Case cases[] = {
      {"tools/list", true, "tools/list"},
      {"text-json", true, "text-json"},
      {"http-error", false, "HTTP 503: unavailable"},
      {"empty", false, "Empty or unparseable response for 'empty' (status=200, ct=application/json)"},
      {"text-other", false, "Empty or unparseable response for 'text-other' (status=200, ct=text/plain)"},
  };
  for (const auto& c : cases) {
    auto r = mcp_http_send(state_, id, c.method, std::nullopt, json(2), quick());
    ASSERT_EQ(r.ok(), c.ok) << c.method << ": " << (r.ok() ? r->dump() : r.error());
    if (c.ok) {
      EXPECT_EQ((*r)["result"]["method"], c.text);
    } else {
      EXPECT_EQ(r.error(), c.text);
    }
  }
  // Kept out of the table because the parser's own wording follows the prefix.
  auto bad = mcp_http_send(state_, id, "bad-json", std::nullopt, json(2), quick());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("Invalid JSON: ", 0), 0u) << bad.error();
  // A notification gets the fixed answer although this server answers it with 500.
  auto note = mcp_http_send(state_, id, "notifications/initialized", std::nullopt, std::nullopt, quick());
  ASSERT_TRUE(note.ok()) << note.error();
  EXPECT_EQ(note->dump(), R"({"id":null,"jsonrpc":"2.0","result":{}})");
}

TEST_F(HttpMcpRaw, StreamableSseSendAnswer) {
  auto conn = mcp_connect_http(state_, raw_->url("/stream"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  auto r = mcp_http_send(state_, (*conn)["connectionId"], "tools/call", json{{"name", "x"}}, json(9), quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["id"], 9);
  EXPECT_EQ((*r)["result"]["text"], "caf\xc3\xa9 \xe2\x9c\x93");
}

// The server changes the session ID as it goes, and the client must replace its stored one from
// every response, including the response to a notification.
TEST_F(HttpMcpRaw, SessionIdFollowsTheServer) {
  auto conn = mcp_connect_http(state_, raw_->url("/rotate"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  std::string id = (*conn)["connectionId"];
  // These pings use IDs 2 and 3, after the 1 that initialize used.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(mcp_http_send(state_, id, "ping", {}, json(i + 2), quick()).ok());
  // A notification's answer also carries a new session id.
  ASSERT_TRUE(mcp_http_send(state_, id, "notifications/x", {}, {}, quick()).ok());
  ASSERT_TRUE(mcp_http_send(state_, id, "ping", {}, json(5), quick()).ok());
  auto recs = raw_->requests();
  ASSERT_EQ(recs.size(), 6u);
  // initialize, the initialized notification, ping, ping, notification, ping
  EXPECT_EQ(testing::recorded_header(recs[0], "mcp-session-id"), std::nullopt);
  // Request i carries the ID handed out with the answer before it: recs[1] sends "s-1", which came
  // with the answer to recs[0], and recs[5] sends "s-5", which came with the answer to the
  // notification.
  for (size_t i = 1; i < recs.size(); ++i) {
    EXPECT_EQ(testing::recorded_header(recs[i], "mcp-session-id"), "s-" + std::to_string(i)) << i;
  }
}

TEST_F(HttpMcpRaw, PostsUseTheProxyTheStreamDoesNot) {
  NodeFixture proxy("forward-proxy.mjs");
  // Set before the connect, so that it covers both the handshake and the later send.
  ScopedEnv env{{"HTTP_PROXY", proxy.base()}};
  auto conn = mcp_connect_http(state_, raw_->url("/legacy/relative"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  auto send = mcp_http_send(state_, (*conn)["connectionId"], "ping", {}, json(2), quick());
  ASSERT_TRUE(send.ok()) << send.error();

  HttpRequest r;
  r.url = proxy.url("/__requests");
  // Asked directly, so that this query does not pass through the proxy it is asking about.
  r.proxy = ProxyMode::None;
  auto seen = json::parse(http_fetch(r)->body);
  std::vector<std::string> methods;
  for (const auto& s : seen) {
    methods.push_back(s["method"].get<std::string>());
    // A plain HTTP proxy receives the full URL in the request line, so each recorded one starts
    // with the raw server's base.
    EXPECT_EQ(s["url"].get<std::string>().rfind(raw_->base(), 0), 0u);
  }
  // streamable attempt, initialize, initialized, ping: all POSTs; the GET went direct.
  EXPECT_EQ(methods, (std::vector<std::string>{"POST", "POST", "POST", "POST"})) << seen.dump();
  // The four POSTs that came through the proxy and the one GET that reached the server without it.
  EXPECT_EQ(raw_->requests().size(), 5u);
}

// ------------------------------------------------------------ SDK servers

class HttpMcpSdk : public ::testing::Test {
 protected:
  // One Node server serves all tests of this suite, while each test gets a fresh state_ and so its
  // own connections and sessions.
  static void SetUpTestSuite() {
    http_global_init();
    sdk_ = new NodeFixture("mcp/http-server.mjs");
  }
  static void TearDownTestSuite() {
    delete sdk_;
    sdk_ = nullptr;
  }
  static NodeFixture* sdk_;
  testing::ScopedEnv env_ = testing::no_proxy_env();
  HttpMcpConnectionState state_;
};
NodeFixture* HttpMcpSdk::sdk_ = nullptr;

TEST_F(HttpMcpSdk, AllThreeTransports) {
  struct Case {
    std::string path, transport;
  };
  // The same calls run over every transport, so a caller need not know which one the connect
  // settled on.
  const Case cases[] = {{"/mcp", "streamable"}, {"/mcp-sse", "streamable-sse"}, {"/sse", "sse"}};
  for (const auto& c : cases) {
    auto conn = mcp_connect_http(state_, sdk_->url(c.path), {}, quick());
    ASSERT_TRUE(conn.ok()) << c.path << ": " << conn.error();
    EXPECT_EQ((*conn)["transport"], c.transport);
    EXPECT_EQ((*conn)["result"]["result"]["serverInfo"]["name"], "quillory-http-fixture");
    std::string id = (*conn)["connectionId"];

    // The connect has already sent this notification itself, so a caller that sends it again must
    // be answered normally.
    auto init = mcp_http_send(state_, id, "notifications/initialized", std::nullopt, std::nullopt, quick());
    ASSERT_TRUE(init.ok()) << c.path << ": " << init.error();

    auto list = mcp_http_send(state_, id, "tools/list", std::nullopt, json(2), quick());
    ASSERT_TRUE(list.ok()) << c.path << ": " << list.error();
    std::vector<std::string> names;
    for (const auto& t : (*list)["result"]["tools"]) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"echo", "add"})) << c.path;

    auto call = mcp_http_send(state_, id, "tools/call", json{{"name", "echo"}, {"arguments", {{"text", "hi é"}}}},
                              json(3), quick());
    ASSERT_TRUE(call.ok()) << c.path << ": " << call.error();
    EXPECT_EQ((*call)["id"], 3);
    EXPECT_EQ((*call)["result"]["content"][0]["text"], "hi é") << c.path;

    // A string ID has to come back as a string. The tool answers 2 + 40 as the text "42".
    auto add = mcp_http_send(state_, id, "tools/call", json{{"name", "add"}, {"arguments", {{"a", 2}, {"b", 40}}}},
                             json("four"), quick());
    ASSERT_TRUE(add.ok()) << c.path << ": " << add.error();
    EXPECT_EQ((*add)["id"], "four");
    EXPECT_EQ((*add)["result"]["content"][0]["text"], "42");

    mcp_http_disconnect(state_, id);
  }
  EXPECT_EQ(registered(state_), 0u);
}

TEST_F(HttpMcpSdk, SessionHeaderIsRequiredAndSent) {
  // The SDK's stateful server refuses requests without its session id, so a
  // working tools/list proves the header made the round trip.
  auto conn = mcp_connect_http(state_, sdk_->url("/mcp"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  auto ok = mcp_http_send(state_, (*conn)["connectionId"], "tools/list", {}, json(2), quick());
  ASSERT_TRUE(ok.ok()) << ok.error();
  auto conn_b = mcp_connect_http(state_, sdk_->url("/mcp"), {}, quick());
  ASSERT_TRUE(conn_b.ok());
  // The copy still points at the registered connection, so clearing the session through it affects
  // the send below.
  auto s = state_.connections.lock()->at((*conn_b)["connectionId"]);
  *s->session_id.lock() = std::nullopt;  // forget it: the server must refuse
  // With no session held there is none to renew, so the server's 400 goes straight to the caller,
  // unlike in the renewal tests further down.
  auto refused = mcp_http_send(state_, (*conn_b)["connectionId"], "tools/list", {}, json(2), quick());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("HTTP 400: ", 0), 0u) << refused.error();
}

}  // namespace
}  // namespace quillory::mcp

namespace quillory::mcp {
namespace {

// The renewal happens inside a single send: the call with the old session is refused, a new
// session is started, and the call is sent again. The caller sees one normal answer and keeps its
// connection ID.
TEST(HttpMcpSessionRenewal, RestartedServerGetsANewSessionAndTheCallGoesThrough) {
  http_global_init();
  testing::ScopedEnv env = testing::no_proxy_env();
  // The fixture's own 404 and the SDK servers' 400 "No valid session ID provided".
  for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--unknown-session-400"}}) {
    SCOPED_TRACE(flags.empty() ? "404" : "400");
    HttpMcpConnectionState state;
    // Held by pointer so that the server can be stopped in the middle of the test. Its port and
    // URL are read before that.
    auto first = std::make_unique<NodeFixture>("mcp/http-server.mjs");
    const int port = first->port();
    const std::string url = first->url("/mcp");
    auto conn = mcp_connect_http(state, url, {}, quick());
    ASSERT_TRUE(conn.ok()) << conn.error();
    const std::string id = (*conn)["connectionId"];
    // Copied out under the lock. Renewal replaces the value in place, so a reference would show
    // the new session and the comparison below would prove nothing.
    const auto old_session = *state.connections.lock()->at(id)->session_id.lock();
    ASSERT_TRUE(mcp_http_send(state, id, "tools/list", {}, json(1), quick()).ok());

    first.reset();  // the server goes away, and comes back on the same port knowing no session
    std::vector<std::string> args{std::to_string(port)};
    args.insert(args.end(), flags.begin(), flags.end());
    NodeFixture second("mcp/http-server.mjs", args);
    // The connection still holds the URL with the old port, so a server on another port could not
    // be reached at all.
    ASSERT_EQ(second.port(), port);

    auto call = mcp_http_send(state, id, "tools/call", json{{"name", "echo"}, {"arguments", {{"text", "back"}}}},
                              json(2), quick());
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ((*call)["result"]["content"][0]["text"], "back");
    const auto new_session = *state.connections.lock()->at(id)->session_id.lock();
    // Checked first because a missing session would also differ from the old one and satisfy the
    // comparison below.
    ASSERT_TRUE(new_session.has_value());
    EXPECT_NE(new_session, old_session);
    EXPECT_TRUE(mcp_http_send(state, id, "tools/list", {}, json(3), quick()).ok());  // and it stays
    mcp_http_disconnect(state, id, quick());
  }
}

TEST(HttpMcpSessionRenewal, ServerThatForgetsEverySessionFailsWithBothCauses) {
  http_global_init();
  testing::ScopedEnv env = testing::no_proxy_env();
  HttpMcpConnectionState state;
  NodeFixture server("mcp/http-server.mjs");
  auto conn = mcp_connect_http(state, server.url("/mcp"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  const std::string id = (*conn)["connectionId"];
  // A session the server never gave, on an endpoint that cannot start one.
  *state.connections.lock()->at(id)->session_id.lock() = "forgotten";
  *state.connections.lock()->at(id)->message_endpoint.lock() = server.url("/nowhere");
  // The 404 for the unknown session sets off a renewal, which posts to the same endpoint and gets
  // a 404 as well. One attempt is made, and the error joins the first cause and the renewal's.
  auto r = mcp_http_send(state, id, "tools/list", {}, json(1), quick());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("HTTP 404: Not Found; the session could not be renewed: HTTP 404: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace quillory::mcp
