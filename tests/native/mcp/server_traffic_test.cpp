// What servers send besides the answer waited for, on every transport: the
// legacy SSE stream read by one reader for requests that overlap, requests of
// the server's own answered, log notes stored, answers matched by id in JSON
// bodies and event streams, lines that are not JSON-RPC on stdio, the size
// limit of one message on each road, and the share of a server's output the
// program's own output copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "common/diag.h"
#include "mcp/http_connection.h"
#include "mcp/message_limit.h"
#include "mcp/stderr_reader.h"
#include "mcp/stdio_connection.h"
#include "mcp_test_util.h"
#include "support/http_fixtures.h"

namespace quillory::mcp {
namespace {

using namespace std::chrono_literals;

HttpMcpLimits quick() {
  HttpMcpLimits l;
  l.request = 10s;
  l.connect_stream = 3s;
  l.send_stream = 5s;
  l.sse_endpoint = l.sse_initialize = 5s;
  l.sse_answer = 10s;
  return l;
}

// The program's standard output sent to a file that can be read while it is
// written, for output that comes from threads of their own.
class StdoutFile {
 public:
  StdoutFile() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    int fd = ::open(dir_.str().append("/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~StdoutFile() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  std::string text() const {
    std::fflush(stdout);
    std::ifstream in(dir_.str() + "/out", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> lines_with(const std::string& part) const {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

 private:
  test::TempDir dir_;
  int saved_ = -1;
};

// ------------------------------------------------------------ legacy SSE

class LegacySse : public quillory::testing::RawFixtureSuite {
 protected:
  std::string connect() {
    auto r = mcp_connect_http(state_, raw_->url("/legacy/relative"), {}, quick(), {}, logs_);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? (*r)["connectionId"].get<std::string>() : "";
  }
  Result<ojson> send(const std::string& id, const std::string& method, json params, json rid) {
    return mcp_http_send(state_, id, method, params, rid, quick());
  }
  quillory::testing::ScopedEnv env_ = quillory::testing::no_proxy_env();
  HttpMcpConnectionState state_;
  SharedLogStore logs_ = std::make_shared<Locked<LogStore>>();
};

TEST_F(LegacySse, OverlappingRequestsEachGetTheirOwnAnswer) {
  const std::string id = connect();
  ASSERT_FALSE(id.empty());
  // Answered in the opposite order to the one they were sent in.
  std::vector<std::future<Result<ojson>>> calls;
  for (int n = 0; n < 4; ++n) {
    calls.push_back(std::async(std::launch::async, [&, n] {
      return send(id, "slow", json{{"ms", 150 * (4 - n)}}, json(10 + n));
    }));
  }
  for (int n = 0; n < 4; ++n) {
    auto r = calls[n].get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["id"], 10 + n);
    EXPECT_EQ((*r)["result"]["params"]["ms"], 150 * (4 - n));
  }
  // One that is never answered holds up none of the others.
  auto l = quick();
  l.sse_answer = 20s;
  auto silent = std::async(std::launch::async, [&] { return mcp_http_send(state_, id, "silence", {}, json(30), l); });
  // In flight once the server has it: its wait is registered before the POST.
  ASSERT_TRUE(test::wait_until(
      [&] {
        for (const auto& rec : raw_->requests())
          if (rec["body"].get<std::string>().find("\"silence\"") != std::string::npos) return true;
        return false;
      },
      20s));
  auto quick_one = send(id, "tools/list", {}, json(31));
  ASSERT_TRUE(quick_one.ok()) << quick_one.error();
  EXPECT_EQ(silent.wait_for(0s), std::future_status::timeout);
  mcp_http_disconnect(state_, id, quick());
  EXPECT_EQ(silent.get().error(), "SSE channel closed");
}

TEST_F(LegacySse, RequestsOfTheServerAreAnsweredAndItsNotesLogged) {
  const std::string id = connect();
  ASSERT_FALSE(id.empty());
  auto r = send(id, "ask", {}, json(5));
  ASSERT_TRUE(r.ok()) << r.error();
  const json& replies = (*r)["result"]["replies"];
  ASSERT_EQ(replies.size(), 2u) << r->dump();
  EXPECT_EQ(replies[0].dump(), R"({"id":"ping-5","jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(replies[1].dump(),
            R"({"error":{"code":-32601,"message":"Method not found"},"id":"roots-5","jsonrpc":"2.0"})");

  ASSERT_TRUE(send(id, "tools/list", {}, json(7)).ok());
  ASSERT_TRUE(test::wait_until([&] { return logs_->lock()->size() >= 1; }));
  auto entry = logs_->lock()->entries().back();
  EXPECT_EQ(entry.level, "warn");
  EXPECT_EQ(entry.message, "raw: before 7");
  EXPECT_EQ(entry.project_path, std::nullopt);
}

TEST_F(LegacySse, EventPastTheSizeLimitFailsWithTheSize) {
  const std::string id = connect();
  ASSERT_FALSE(id.empty());
  auto r = send(id, "huge", {}, json(9));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), message_too_large_text());
  EXPECT_EQ(r.error(), "Message from the server exceeds 16777216 bytes");
}

// ------------------------------------------------------------ streamable HTTP

class StreamableIds : public quillory::testing::RawFixtureSuite {
 protected:
  quillory::testing::ScopedEnv env_ = quillory::testing::no_proxy_env();
  HttpMcpConnectionState state_;
};

TEST_F(StreamableIds, AnswersAreTakenByTheirId) {
  struct Case {
    std::string path, method;
    std::string error;  // empty: answered
    std::string check;  // a member of the result that must be there
  };
  const Case cases[] = {
      {"/json", "wrong-id", "The server answered with id 999, not the request's id 4", ""},
      {"/json", "null-id-error", "", ""},
      {"/json", "huge-json", "Message from the server exceeds 16777216 bytes", ""},
      {"/stream", "stray-first", "", "method"},
      {"/stream", "wrong-only", "Failed to parse SSE response for 'wrong-only'", ""},
      {"/stream", "duplicate", "", "n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.method);
    auto conn = mcp_connect_http(state_, raw_->url(c.path), {}, quick());
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto r = mcp_http_send(state_, (*conn)["connectionId"], c.method, std::nullopt, json(4), quick());
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << r->dump().substr(0, 200);
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.method == "null-id-error") {
      EXPECT_EQ((*r)["error"]["code"], -32700);  // an error about an id it could not read is ours
      continue;
    }
    EXPECT_EQ((*r)["id"], 4);
    EXPECT_FALSE((*r)["result"].contains("stray"));
    if (c.check == "method") EXPECT_EQ((*r)["result"]["method"], c.method);
    if (c.check == "n") EXPECT_EQ((*r)["result"]["n"], 1);  // the first of two
  }
  // The ping on the response stream was answered at once, with the session.
  ASSERT_TRUE(test::wait_until([&] {
    for (const auto& rec : raw_->requests())
      if (rec["body"] == R"({"jsonrpc":"2.0","id":"s-ping","result":{}})") return true;
    return false;
  }));
  for (const auto& rec : raw_->requests()) {
    if (rec["body"] != R"({"jsonrpc":"2.0","id":"s-ping","result":{}})") continue;
    EXPECT_EQ(rec["url"], "/stream");
    EXPECT_EQ(quillory::testing::recorded_header(rec, "mcp-session-id"), "s-stream");
  }
}

TEST_F(StreamableIds, EventPastTheSizeLimitFailsWithTheSize) {
  auto conn = mcp_connect_http(state_, raw_->url("/json"), {}, quick());
  ASSERT_TRUE(conn.ok()) << conn.error();
  auto r = mcp_http_send(state_, (*conn)["connectionId"], "huge-event", std::nullopt, json(4), quick());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to parse SSE response for 'huge-event': Message from the server exceeds 16777216 bytes");
}

// ------------------------------------------------------------ stdio

// The length of {"jsonrpc":"2.0","id":1,"result":{"text":"..."}} around a text of n bytes.
size_t answer_size(size_t n) { return n + 45; }

struct Stdio {
  Locked<McpConnectionMap> infos;
  Locked<StdioConnectionMap> conns;
  SharedLogStore logs = std::make_shared<Locked<LogStore>>();
  std::vector<std::string> ids;
  ~Stdio() {
    for (const auto& id : ids) mcp_disconnect({infos, conns}, id);
  }
  std::string raw(const std::string& mode) {
    auto r = mcp_connect_stdio({infos, conns}, {"raw", "node", {test::fixture("raw-line-server.mjs"), mode}},
                               {logs, std::make_shared<Locked<DiscoveryMap>>(), nullptr});
    EXPECT_TRUE(r.ok()) << r.error();
    if (r.ok()) ids.push_back(*r);
    return r.ok() ? *r : "";
  }
  Result<ojson> send(const std::string& id, const std::string& method, json params, int rid,
                     std::chrono::milliseconds limit = 10s) {
    return mcp_send_message(conns, {id, method, params, json(rid)}, limit);
  }
};

TEST(StdioServerOutput, LineThatIsNotJsonRpcIsPassedOver) {
  Stdio s;
  auto id = s.raw("banner");
  for (int n = 1; n <= 3; ++n) {
    auto r = s.send(id, "tools/list", json::object(), n);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["result"]["method"], "tools/list");
  }
  // When no answer follows, the request ends telling the line it got instead.
  const std::string banner = "Failed to parse response 'Server warming up... done': ";
  auto only = s.send(id, "banner-only", json::object(), 4, 5s);
  ASSERT_FALSE(only.ok());
  EXPECT_EQ(only.error().rfind(banner, 0), 0u) << only.error();
  auto after = s.send(id, "tools/list", json::object(), 5);  // a line before the request does not count
  ASSERT_TRUE(after.ok()) << after.error();
  auto gone = s.send(id, "banner-exit", json::object(), 6);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().rfind(banner, 0), 0u) << gone.error();
  EXPECT_NE(gone.error().find("; MCP server process exited (exit status 3)"), std::string::npos) << gone.error();
}

TEST(StdioServerOutput, LinePastTheSizeLimitFailsItsRequestAndTheConnectionGoesOn) {
  Stdio s;
  auto id = s.raw("hostile");
  auto out = std::make_unique<StdoutFile>();
  auto r = s.send(id, "huge-line", json{{"size", kMaxServerMessageBytes + 100}}, 1);
  auto next = s.send(id, "ping", json::object(), 2);
  auto rx = out->lines_with("[MCP RX] ");
  out.reset();  // failures print on stdout

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Message from the server exceeds 16777216 bytes");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next.value()["result"]["method"], "ping");
  // Its "[MCP RX]" line is cut and names the whole size.
  ASSERT_FALSE(rx.empty());
  EXPECT_LT(rx[0].size(), kMaxTrafficLineBytes + 100);
  EXPECT_NE(rx[0].find("... (" + std::to_string(answer_size(kMaxServerMessageBytes + 100)) + " bytes)"),
            std::string::npos)
      << rx[0].substr(rx[0].size() - 60);
}

TEST(StdioServerOutput, TrafficLinesAreCutAndStderrCopiesAreBudgeted) {
  Stdio s;
  auto out = std::make_unique<StdoutFile>();
  auto big = s.raw("huge");  // a 2 MiB answer
  auto r = s.send(big, "big", json::object(), 1);
  auto rx = out->lines_with("[MCP RX] ");

  // About 3.4 MB of standard error in one go, 5 MB with the lines' prefix.
  auto loud = s.raw("stderr-burst");
  const int kLines = 200000;
  const auto start = std::chrono::steady_clock::now();
  const bool burst = s.send(loud, "burst", json{{"from", 0}, {"count", kLines}}, 1, 60s).ok();
  auto last_stored = [&] {
    auto g = s.logs->lock();
    return !g->entries().empty() && g->entries().back().message == "burst line " + std::to_string(kLines - 1);
  };
  const bool stored = burst && test::wait_until(last_stored, 60s);
  mcp_disconnect({s.infos, s.conns}, loud);
  const bool told = test::wait_until([&] { return !out->lines_with("lines not shown").empty(); }, 30s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto copies = out->lines_with("[MCP STDERR] burst line");
  out.reset();  // failures print on stdout

  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["result"]["text"].get<std::string>().size(), 2u << 20);  // the answer itself is whole
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_LE(rx[0].size(), 9 + kMaxTrafficLineBytes + 30);
  const std::string size = "... (" + std::to_string(answer_size(2u << 20)) + " bytes)";
  EXPECT_EQ(rx[0].substr(rx[0].size() - size.size()), size);

  ASSERT_TRUE(burst);
  EXPECT_TRUE(stored) << "the log store takes every line";
  EXPECT_TRUE(told) << "the lines left out are counted";
  size_t copied = 0;
  for (const auto& line : copies) copied += line.size() + 1;
  EXPECT_LE(copied, static_cast<size_t>((seconds + 1) * kStderrEchoBytesPerSecond));
  EXPECT_GT(copied, 0u);
  EXPECT_EQ(s.logs->lock()->size(), LogStore::kCapacity);  // its own limit, unchanged
}

TEST(StderrEchoBudget, LinesPastTheBudgetAreCountedAndToldWhenItResumes) {
  auto t0 = StderrEcho::Clock::now();
  ::testing::internal::CaptureStdout();
  {
    StderrEcho echo(1000);
    const std::string line(86, 'a');  // 100 bytes with the prefix and line feed
    for (int n = 0; n < 15; ++n) echo.line(line, t0);
    echo.line("after a second", t0 + 1s);
    for (int n = 0; n < 20; ++n) echo.line(line, t0 + 1s);
    echo.finish();
  }
  std::string text = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 10u + 1 + 1 + 9 + 1) << text;
  EXPECT_EQ(lines[10], "[MCP STDERR] ... 5 lines not shown");
  EXPECT_EQ(lines[11], "[MCP STDERR] after a second");
  EXPECT_EQ(lines.back(), "[MCP STDERR] ... 11 lines not shown");
}

}  // namespace
}  // namespace quillory::mcp
