// A server's answer reaches the page's reply text as the server wrote it, on
// every road an answer comes by: members in the server's order and a lone
// surrogate escape mended, the rest unchanged. And the page's message reaches
// the server as the page wrote it, on every road a message goes by.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "lib/dispatcher.h"
#include "mcp/http_connection.h"
#include "mcp/stdio_connection.h"
#include "mcp_test_util.h"
#include "shell/page_message.h"
#include "support/http_fixtures.h"

namespace quillory::mcp {
namespace {

using namespace std::chrono_literals;

// As the fixture writes them.
const std::string kOrdered =
    R"({"zeta":1,"content":[{"type":"text","text":"x"}],"alpha":{"path":{"type":"string"},"edits":{"type":"array"},)"
    R"("dryRun":{"type":"boolean"}},"10":"ten","2":"two"})";
const std::string kInitialized =
    R"({"protocolVersion":"2024-11-05","serverInfo":{"version":"1","name":"ordered"},"capabilities":{"tools":{}}})";

struct Stdio {
  Locked<McpConnectionMap> infos;
  Locked<StdioConnectionMap> conns;
  std::string id;
  explicit Stdio(std::vector<std::string> args, std::string command = "node") {
    auto r = mcp_connect_stdio({infos, conns}, {"fixture", std::move(command), std::move(args), std::nullopt, {}},
                               {nullptr, nullptr, nullptr});
    EXPECT_TRUE(r.ok()) << r.error();
    if (r.ok()) id = r.value();
  }
  ~Stdio() {
    if (!id.empty()) mcp_disconnect({infos, conns}, id);
  }
  Result<ojson> send(const std::string& method, std::chrono::milliseconds limit = 10s) {
    return mcp_send_message(conns, {id, method, json::object(), json(2)}, limit);
  }
};

// Every road, each answering `method` with request id 2.
struct Road {
  std::string name;
  std::function<Result<ojson>(const std::string& method)> send;
};

class EveryRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    stdio_ = std::make_unique<Stdio>(std::vector<std::string>{test::fixture("ordered-server.mjs"), "stdio"});
    for (const char* path : {"/json", "/stream", "/sse"}) {
      auto c = mcp_connect_http(state_, http_.url(path), {});
      ASSERT_TRUE(c.ok()) << path << ": " << c.error();
      connects_.push_back(dump_safe(*c));
      ids_.push_back((*c)["connectionId"].get<std::string>());
    }
    roads_.push_back({"stdio", [this](const std::string& m) { return stdio_->send(m); }});
    const char* names[] = {"HTTP JSON body", "HTTP event stream", "legacy SSE"};
    for (size_t i = 0; i < ids_.size(); ++i) {
      roads_.push_back({names[i], [this, i](const std::string& m) {
                          return mcp_http_send(state_, ids_[i], m, json::object(), json(2));
                        }});
    }
  }
  void TearDown() override {
    for (const auto& id : ids_) mcp_http_disconnect(state_, id);
  }

  testing::NodeFixture http_{"mcp/ordered-server.mjs", {"http"}};
  HttpMcpConnectionState state_;
  std::unique_ptr<Stdio> stdio_;
  std::vector<std::string> ids_, connects_;
  std::vector<Road> roads_;
};

TEST_F(EveryRoad, MembersReachThePageInTheServersOrder) {
  for (const auto& road : roads_) {
    SCOPED_TRACE(road.name);
    auto r = road.send("order");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(shell::reply_envelope(std::string("5"), r),
              R"({"id":5,"ok":{"jsonrpc":"2.0","id":2,"result":)" + kOrdered + "}}");
    // An error's data is the server's too; the error object around it is
    // written by us over stdio and passed through over HTTP.
    auto e = road.send("error-order");
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_NE(shell::reply_envelope(std::nullopt, e).find(R"("data":{"why":"b","at":"a"})"), std::string::npos)
        << dump_safe(*e);
  }
  // The connect's answer to initialize, inside the object we build (sorted keys).
  for (const auto& text : connects_) {
    EXPECT_EQ(text.rfind(R"({"connectionId":"http_)", 0), 0u) << text;
    EXPECT_NE(text.find(R"("result":{"jsonrpc":"2.0","id":1,"result":)" + kInitialized + "},\"transport\":"),
              std::string::npos)
        << text;
  }
}

TEST_F(EveryRoad, LoneSurrogatesAreMendedAndTheListStillReads) {
  const std::string fffd = "\xEF\xBF\xBD", party = "\xF0\x9F\x8E\x89";
  for (const auto& road : roads_) {
    SCOPED_TRACE(road.name);
    auto r = road.send("tools/list");
    ASSERT_TRUE(r.ok()) << r.error();
    const ojson& tools = (*r)["result"]["tools"];
    ASSERT_EQ(tools.size(), 3u) << dump_safe(*r);
    EXPECT_EQ(tools[0]["description"], "cut " + fffd + " here");
    EXPECT_EQ(tools[1]["description"], fffd + " alone " + fffd + party);
    EXPECT_EQ(tools[2]["description"], "party " + party);
  }
}

// The page's call text as its relay posts it, through the bridge's reader and
// the program's own command table, as the shell hands it on.
Result<ojson> page_call(const std::string& text) {
  auto call = shell::read_page_call(text);
  if (!call.ok()) return Err(call.error());
  auto answer = std::make_shared<std::promise<Result<ojson>>>();
  auto future = answer->get_future();
  lib::dispatch_ordered(call->cmd, call->args, false, [answer](Result<ojson> r) { answer->set_value(std::move(r)); });
  if (future.wait_for(40s) != std::future_status::ready) return Err("no answer to " + call->cmd);
  return future.get();
}

// Members in an order no sorting gives, at every depth, number-like names included.
const std::string kPageParams =
    R"({"name":"edit_file","arguments":{"path":"/tmp/a.txt","edits":[{"oldText":"x","newText":"y"}],"dryRun":false,)"
    R"("zeta":{"b":1,"a":2},"10":"ten","2":"two"},"_meta":{"progressToken":1}})";

TEST(PageMessage, KeepsItsMembersOrderToTheServerOnEveryRoad) {
  testing::NodeFixture http{"mcp/ordered-server.mjs", {"http"}};
  const std::string send = R"({"id":9,"cmd":"mcp_send_message","args":{"connectionId":")";
  const std::string tail = R"(","method":"echo-wire","params":)" + kPageParams + R"(,"id":"r1"}})";

  auto stdio = page_call(R"({"id":1,"cmd":"mcp_connect_stdio","args":{"name":"ordered","command":"node","args":[")" +
                         test::fixture("ordered-server.mjs") + R"(","stdio"]}})");
  ASSERT_TRUE(stdio.ok()) << stdio.error();
  const std::string stdio_id = stdio->get<std::string>();
  auto r = page_call(send + stdio_id + tail);
  ASSERT_TRUE(r.ok()) << r.error();
  // Our envelope in its record's order around the page's params.
  EXPECT_EQ((*r)["result"]["wire"], R"({"jsonrpc":"2.0","id":"r1","method":"echo-wire","params":)" + kPageParams + "}");
  // A notification carries them the same way (its answer is null once written).
  auto note = page_call(R"({"cmd":"mcp_send_message","args":{"connectionId":")" + stdio_id +
                        R"(","method":"notifications/x","params":{"b":1,"a":2}}})");
  EXPECT_TRUE(note.ok() && note->is_null()) << (note.ok() ? dump_safe(*note) : note.error());
  page_call(R"({"cmd":"mcp_disconnect","args":{"connectionId":")" + stdio_id + R"("}})");

  for (const char* path : {"/json", "/stream", "/sse"}) {
    SCOPED_TRACE(path);
    auto c = page_call(R"({"id":2,"cmd":"mcp_connect_http","args":{"url":")" + http.url(path) + R"("}})");
    ASSERT_TRUE(c.ok()) << c.error();
    const std::string id = (*c)["connectionId"].get<std::string>();
    auto h = page_call(R"({"id":3,"cmd":"mcp_http_send","args":{"connectionId":")" + id + tail);
    ASSERT_TRUE(h.ok()) << h.error();
    // Over HTTP our members stand in ascending order; the params are the page's.
    EXPECT_EQ((*h)["result"]["wire"],
              R"({"id":"r1","jsonrpc":"2.0","method":"echo-wire","params":)" + kPageParams + "}");
    page_call(R"({"cmd":"mcp_http_disconnect","args":{"connectionId":")" + id + R"("}})");
  }
}

// A server that cannot start says why on its standard error: the failed
// exchange carries its last lines under the usual text.
TEST(ServerCause, AServerThatExitsNamesItsLastStandardErrorLines) {
  const std::string script =
      "for (let i = 1; i <= 25; i++) console.error('line ' + i);"
      "console.error('Error: Cannot find module \\'left-pad\\'');"
      "console.error('    at Module._resolveFilename (node:internal/modules/cjs/loader:1)');"
      "process.exit(1);";
  Stdio s({"-e", script});
  // Asked at once (the server may still be running) and again once it has gone.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto r = s.send("initialize");
    ASSERT_FALSE(r.ok());
    const std::string& text = r.error();
    auto heading = text.find("\n" + std::string(kStderrHeading) + "\n");
    ASSERT_NE(heading, std::string::npos) << text;
    EXPECT_NE(text.substr(0, heading).find("MCP server process exited (exit status 1)"), std::string::npos) << text;
    std::string tail = text.substr(heading + kStderrHeading.size() + 2);
    // The last 20 lines: lines 8 to 25, then the error and its stack line.
    EXPECT_EQ(tail.substr(0, 7), "line 8\n") << tail;
    const std::string last =
        "\nError: Cannot find module 'left-pad'\n    at Module._resolveFilename (node:internal/modules/cjs/loader:1)";
    EXPECT_TRUE(tail.size() > last.size() && tail.substr(tail.size() - last.size()) == last) << tail;
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 19);
  }
}

TEST(ServerCause, TheTailKeepsTwentyLinesAndFourKilobytes) {
  StderrTail t;
  EXPECT_EQ(t.text(0ms), "");
  for (int i = 0; i < 30; ++i) t.add("l" + std::to_string(i));
  std::string lines = t.text(0ms);
  EXPECT_EQ(lines.substr(0, 4), "l10\n");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 19);

  // Long lines: the budget drops the oldest, and a line alone past it keeps
  // its end, never half a character.
  StderrTail big;
  big.add("first");
  big.add(std::string(3000, 'a'));
  big.add(std::string(2000, 'b'));
  EXPECT_EQ(big.text(0ms), std::string(2000, 'b'));
  big.add("\xC3\xA9" + std::string(4095, 'c'));
  EXPECT_EQ(big.text(0ms), std::string(4095, 'c'));
  big.add("x");
  EXPECT_EQ(big.text(0ms), "x");  // 4095 + 1 + 1 is past the budget

  EXPECT_EQ(with_stderr_tail("cause", ""), "cause");
  EXPECT_EQ(with_stderr_tail("cause", "a\nb"), "cause\nServer's standard error (last lines):\na\nb");
}

}  // namespace
}  // namespace quillory::mcp
