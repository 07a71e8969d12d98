// The stdio MCP rows of the command table, driven through the dispatcher
// against the SDK fixture server.
#include <gtest/gtest.h>

#include <future>

#include "../mcp/mcp_test_util.h"
#include "lib/dispatcher.h"
#include "lib/state.h"

namespace quillory::lib {
namespace {

// Starts a call; the answer arrives at once for main-thread rows, later from a task.
std::future<Result<ojson>> start(const std::string& cmd, const json& args) {
  // For a task row this function returns before the answer comes, so the promise cannot be a
  // local. The callback holds a share of it and keeps it alive until the answer is set.
  auto answer = std::make_shared<std::promise<Result<ojson>>>();
  auto future = answer->get_future();
  dispatch_in(command_table(), cmd, args, false, [answer](Result<ojson> r) { answer->set_value(std::move(r)); });
  return future;
}

// Waits at most 40 seconds, so a command that hangs fails the test instead of stopping the whole
// run. The timeout is recorded as a failure and also returned as an error, which gives the caller
// a result to look at.
Result<ojson> call(const std::string& cmd, const json& args) {
  auto answer = start(cmd, args);
  if (answer.wait_for(std::chrono::seconds(40)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer to " << cmd;
    return Result<ojson>::err("no answer");
  }
  return answer.get();
}

bool answered(std::future<Result<ojson>>& f) {
  // A zero wait only looks at the state, so this can be asked repeatedly and does not use up the
  // answer.
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(McpStdioRows, ConnectSendListLogsDiscoveryDisconnect) {
  // Put into the shared state before connecting, so that the event sent when the server's OAuth
  // port is discovered is recorded.
  auto app = std::make_shared<mcp::test::RecordingAppHandle>();
  *app_state().mcp_app_handle.lock() = AppHandle(app);
  mcp::test::TempDir project;
  project.write(".env", "FROM_FILE=1\n");

  // The port passed to the fixture server is the one the discovery checks further down expect
  // back.
  auto id = call("mcp_connect_stdio", {{"name", "proj"},
                                       {"command", "node"},
                                       {"args", {mcp::test::fixture("stdio-server.mjs"), "--oauth-port", "4777"}},
                                       {"cwd", project.str()},
                                       {"env", {{"A", "b"}}}});
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string cid = id.value().get<std::string>();

  auto init = call("mcp_send_message", {{"connectionId", cid},
                                        {"method", "initialize"},
                                        {"params",
                                         {{"protocolVersion", "2024-11-05"},
                                          {"capabilities", json::object()},
                                          {"clientInfo", {{"name", "Quillory"}, {"version", "1.0.0"}}}}},
                                        {"id", 1}});
  ASSERT_TRUE(init.ok()) << init.error();
  // The first 35 characters end just inside the result object. They pin the member order of the
  // reply and leave the fixture's own content out of the comparison.
  EXPECT_EQ(init.value().dump().substr(0, 35), R"({"jsonrpc":"2.0","id":1,"result":{")");

  auto list = call("mcp_list_connections", json::object());
  ASSERT_TRUE(list.ok());
  // Guards the index below, and also shows that no other connection is open in the shared state.
  ASSERT_EQ(list.value().size(), 1u);
  EXPECT_EQ(list.value()[0].dump(), R"({"id":")" + cid +
                                        R"(","name":"proj","transport":"stdio","connected":true,"project_path":")" +
                                        project.str() + R"("})");

  // Log lines and the event arrive on their own time after the connect. Waiting for at least five
  // entries makes sure that the request with sinceIndex 4 has one to return.
  ASSERT_TRUE(mcp::test::wait_until(
      [&] { return call("mcp_get_logs", json::object()).value()[1].get<uint64_t>() >= 5 && !app->events().empty(); }));
  auto logs = call("mcp_get_logs", {{"sinceIndex", 4}});
  ASSERT_TRUE(logs.ok());
  EXPECT_EQ(logs.value()[0][0]["message"], "ready");
  EXPECT_EQ(logs.value()[0][0]["project_path"], project.str());
  EXPECT_EQ(call("mcp_get_logs", {{"sinceIndex", -1}}).ok(), false);

  auto all = call("get_all_oauth_discoveries", json::object());
  EXPECT_EQ(all.value()[project.str()]["port"], 4777);
  EXPECT_EQ(call("get_oauth_discovery", {{"projectPath", project.str()}}).value()["port"], 4777);
  // The project path is matched as plain text: the same folder with a trailing slash finds
  // nothing, and that is a null answer, not an error.
  EXPECT_TRUE(call("get_oauth_discovery", {{"projectPath", project.str() + "/"}}).value().is_null());
  EXPECT_EQ(app->events().at(0).first, "oauth-discovery");

  // Connections live in state that the tests share, so this also clears the way for the next test,
  // which expects to find exactly one.
  EXPECT_TRUE(call("mcp_disconnect", {{"connectionId", cid}}).value().is_null());
  EXPECT_EQ(call("mcp_list_connections", json::object()).value().dump(), "[]");
  EXPECT_EQ(call("mcp_send_message", {{"connectionId", cid}, {"method", "ping"}}).error(),
            "Connection not found: " + cid);
  EXPECT_TRUE(call("mcp_clear_logs", json::object()).value().is_null());
  EXPECT_EQ(call("mcp_get_logs", json::object()).value()[0].size(), 0u);
}

TEST(McpStdioRows, SendWaitsOnItsOwnThreadAndEndsWithItsDisconnect) {
  auto id =
      call("mcp_connect_stdio",
           {{"name", "silent"}, {"command", "node"}, {"args", {mcp::test::fixture("raw-line-server.mjs"), "silent"}}});
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string cid = id.value().get<std::string>();

  // Uses start and not call, because this server does not reply and the send ends only with the
  // disconnect below.
  auto waiting =
      start("mcp_send_message", {{"connectionId", cid}, {"method", "tools/list"}, {"params", json::object()}});
  // The send runs as a task: wait until it is in flight, or the disconnect may come first.
  auto conn = app_state().stdio_connections.lock()->at(cid);
  // The count reaches 1 when the send is registered as waiting for its reply.
  ASSERT_TRUE(mcp::test::wait_until([&] { return conn->waiting() == 1; }, std::chrono::seconds(30)));
  // Gives up the test's own hold on the connection, so that it cannot keep it alive past the
  // disconnect.
  conn.reset();
  // Main-thread commands answer inside the dispatch while the server is silent.
  auto listed = start("mcp_list_connections", json::object());
  // Checked without waiting: the answer has to be there when the dispatch returns, which is what
  // running on the calling thread means.
  ASSERT_TRUE(answered(listed));
  EXPECT_EQ(listed.get().value().size(), 1u);
  auto version = start("get_app_version", json::object());
  ASSERT_TRUE(answered(version));
  // The send must still be pending, or the quick answers above would prove nothing.
  EXPECT_FALSE(answered(waiting));

  // A notification answers null at once, even from this server.
  auto notified = call("mcp_send_message", {{"connectionId", cid}, {"method", "notifications/initialized"}, {"id", 7}});
  // The call carried an id, yet it was answered like a notification, so here the method decides
  // and not the id.
  ASSERT_TRUE(notified.ok()) << notified.error();
  EXPECT_TRUE(notified.value().is_null());

  auto closed = start("mcp_disconnect", {{"connectionId", cid}});
  ASSERT_TRUE(answered(closed));
  // The bounded wait makes a send that the disconnect failed to end show up as a test failure, not
  // as an endless get.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get().error(), "Connection closed while waiting for response to 'tools/list'");
}

}  // namespace
}  // namespace quillory::lib
