/*
 * Drives the stdio MCP connection against live child processes, mainly node fixture scripts, and
 * checks answers, logs, events and process exits. A test connects through Harness, which fills a
 * pair of maps keyed by connection id: sending and pid lookup use one, listing uses the other, and
 * disconnecting takes both. What a server writes to its streams ends up as answers to waiting
 * requests, entries in the shared log store, OAuth records or events on the recording app handle.
 * Logs, events and exits arrive in the background, so the tests poll with wait_until before
 * reading them.
 */
#include "mcp/stdio_connection.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <future>

#include "mcp/search_path.h"
#include "mcp_test_util.h"

namespace quillory::mcp {
namespace {

using namespace std::chrono_literals;

// A registry pair and shared reader state, as the program's AppState holds them.
struct Harness {
  Locked<McpConnectionMap> infos;
  Locked<StdioConnectionMap> conns;
  SharedLogStore logs = std::make_shared<Locked<LogStore>>();
  SharedDiscoveries discoveries = std::make_shared<Locked<DiscoveryMap>>();
  std::shared_ptr<test::RecordingAppHandle> app = std::make_shared<test::RecordingAppHandle>();
  std::vector<std::string> ids;

  // Disconnects whatever connected successfully, including ids a test has already disconnected; a
  // repeated disconnect does nothing. The maps are still alive here, because members are destroyed
  // after the destructor body has run.
  ~Harness() {
    for (const auto& id : ids) mcp_disconnect({infos, conns}, id);
  }

  Result<std::string> connect(std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt,
                              EnvMap env = {}, std::string command = "node") {
    auto r = mcp_connect_stdio({infos, conns}, {"fixture", command, std::move(args), std::move(cwd), std::move(env)},
                               {logs, discoveries, app});
    // A failed connect has no id to clean up, so just the successful ones are remembered for the
    // destructor.
    if (r.ok()) ids.push_back(r.value());
    return r;
  }
  // Starts the line-based fixture in the given mode. A failed connect is recorded as a test
  // failure but does not stop the test: the caller gets an empty id, and its next send then fails
  // too.
  std::string raw(const std::string& mode, std::optional<std::string> cwd = std::nullopt, EnvMap env = {}) {
    auto r = connect({test::fixture("raw-line-server.mjs"), mode}, std::move(cwd), std::move(env));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : "";
  }
  // By default the request carries empty-object params, the numeric id 1 and a 10 s limit. Passing
  // std::nullopt as the id leaves it out, which is a different input from json(nullptr), an
  // explicit null.
  Result<ojson> send(const std::string& id, const std::string& method, std::optional<json> params = json::object(),
                     std::optional<json> rid = json(1), std::chrono::milliseconds timeout = 10s) {
    return mcp_send_message(conns, {id, method, std::move(params), std::move(rid)}, timeout);
  }
  // The id must still be registered, so a test that needs the pid after a disconnect has to read
  // it beforehand.
  uint32_t pid_of(const std::string& id) { return conns.lock()->at(id)->pid(); }
  // An id that is missing from the list counts as a test failure, so an EXPECT_FALSE on this
  // result cannot pass just because the connection was dropped from the list.
  bool listed_connected(const std::string& id) {
    for (const auto& info : mcp_list_connections(infos))
      if (info["id"] == id) return info["connected"].get<bool>();
    ADD_FAILURE() << "not listed: " << id;
    return false;
  }
  // Copies the entries while holding the lock, so callers can index and loop over them while
  // servers go on logging.
  std::vector<McpLogEntry> log_entries() {
    auto g = logs->lock();
    return {g->entries().begin(), g->entries().end()};
  }
};

// Signal 0 delivers nothing and just tests whether the pid exists. A zombie still exists, so true
// means the child has exited and has been reaped as well. Checking for ESRCH keeps a permission
// error from counting as gone.
bool process_gone(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

json initialize_params() {
  return {{"protocolVersion", "2024-11-05"},
          {"capabilities", json::object()},
          {"clientInfo", {{"name", "Quillory"}, {"version", "1.0.0"}}}};
}

TEST(StdioConnection, SdkServerInitializeAndListTools) {
  Harness h;
  test::TempDir project;
  project.write(".env", "FROM_DOTENV=yes\nSHARED=file\n");
  auto id = h.connect({test::fixture("stdio-server.mjs"), "--oauth-port", "4555"}, project.str(), {{"SHARED", "page"}});
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(id.value().size(), 36u);
  // A UUID's text has hyphens at positions 8, 13, 18 and 23, so index 14 is the first digit of the
  // third group, which holds the version.
  EXPECT_EQ(id.value()[14], '4');  // version-4 UUID

  auto init = h.send(id.value(), "initialize", initialize_params(), json(1));
  ASSERT_TRUE(init.ok()) << init.error();
  EXPECT_EQ(init.value()["result"]["serverInfo"]["name"], "quillory-stdio-fixture");
  // The expected prefix is exactly 24 characters long. Comparing text instead of values also pins
  // the key order: jsonrpc first, then id.
  EXPECT_EQ(init.value().dump().substr(0, 24), R"({"jsonrpc":"2.0","id":1,)");

  auto initialized = h.send(id.value(), "notifications/initialized", json::object(), json(2));
  ASSERT_TRUE(initialized.ok()) << initialized.error();
  EXPECT_TRUE(initialized.value().is_null());

  auto tools = h.send(id.value(), "tools/list", json::object(), json(3));
  ASSERT_TRUE(tools.ok()) << tools.error();
  std::vector<std::string> names;
  for (const auto& t : tools.value()["result"]["tools"]) names.push_back(t["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());

  // Asks the server to report a variable from its own environment, which shows what the child
  // really received and not what was passed to connect.
  auto env_of = [&](const std::string& name, int rid) {
    auto r = h.send(id.value(), "tools/call", json{{"name", "get_env"}, {"arguments", {{"name", name}}}}, json(rid));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value()["result"]["content"][0]["text"].get<std::string>() : "";
  };
  EXPECT_EQ(env_of("FROM_DOTENV", 4), "yes");
  EXPECT_EQ(env_of("SHARED", 5), "page");  // the page's value wins over .env

  auto list = mcp_list_connections(h.infos);
  ASSERT_EQ(list.size(), 1u);
  // Comparing the dumped text checks the order of the fields along with their values.
  EXPECT_EQ(list[0].dump(), ojson({{"id", id.value()},
                                   {"name", "fixture"},
                                   {"transport", "stdio"},
                                   {"connected", true},
                                   {"project_path", project.str()}})
                                .dump());

  // The scripted stderr reaches the store; the OAuth block becomes a record and an event, never an entry.
  ASSERT_TRUE(test::wait_until([&] { return h.logs->lock()->size() >= 5 && !h.app->events().empty(); }));
  // The wait above asked for at least five entries, so indexes 0 to 3 below are in range.
  auto entries = h.log_entries();
  EXPECT_EQ(entries[0].message, "quillory-stdio-fixture starting");
  EXPECT_EQ(entries[1].level, "info");
  EXPECT_EQ(entries[2].level, "warn");
  // The timestamp is a fixed moment in the past, so it must have been taken from the structured
  // line itself and not from the clock at arrival.
  EXPECT_EQ(entries[3].to_json().dump(), ojson({{"timestamp", "2025-01-02T03:04:05.006Z"},
                                                {"level", "debug"},
                                                {"message", "structured hello"},
                                                {"project_path", project.str()}})
                                             .dump());
  for (const auto& e : entries) EXPECT_EQ(e.message.find("FERROWYN_OAUTH"), std::string::npos);
  // The port given on the command line, 4555, comes back through the server's stderr into a record
  // looked up by project path. The event checked below must carry the same discovery and path.
  EXPECT_EQ(get_oauth_discovery(*h.discoveries, project.str())["port"], 4555);
  auto events = h.app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "oauth-discovery");
  EXPECT_EQ(events[0].second["projectPath"], project.str());
  EXPECT_EQ(events[0].second["discovery"]["resourceUri"], "http://localhost:4555/mcp");
}

TEST(StdioConnection, NotificationsAndOtherIdsArePassedOver) {
  Harness h;
  auto sdk = h.connect({test::fixture("stdio-server.mjs"), "--quiet"});
  ASSERT_TRUE(sdk.ok()) << sdk.error();
  ASSERT_TRUE(h.send(sdk.value(), "initialize", initialize_params(), json(1)).ok());
  // This request has a string id and the ping further down a numeric one, so matching an answer to
  // its request must work for both types.
  auto r = h.send(sdk.value(), "tools/call", json{{"name", "notify_then_echo"}, {"arguments", {{"text", "hi"}}}},
                  json("call-1"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["id"], "call-1");
  EXPECT_EQ(r.value()["result"]["content"][0]["text"], "echo: hi");

  auto raw = h.raw("notify-first");
  r = h.send(raw, "ping", json::object(), json(9));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["id"], 9);
  EXPECT_EQ(r.value()["result"]["method"], "ping");
}

TEST(StdioConnection, NotificationGoesWithoutIdAndAnswersAtOnce) {
  // The server offers its job only once it has been notified; a notification
  // sent with an id would be a request, answered with an error, and the job never listed.
  Harness h;
  auto id = h.connect({test::fixture("initialized-server.mjs")});
  ASSERT_TRUE(id.ok()) << id.error();
  auto tool_names = [&](int rid) {
    std::vector<std::string> names;
    auto r = h.send(id.value(), "tools/list", json::object(), json(rid));
    EXPECT_TRUE(r.ok()) << r.error();
    if (r.ok())
      for (const auto& t : r.value()["result"]["tools"]) names.push_back(t["name"]);
    return names;
  };
  ASSERT_TRUE(h.send(id.value(), "initialize", initialize_params(), json(1)).ok());
  // Taken before the notification as a baseline: without it, the longer list below would not prove
  // that the notification had any effect.
  EXPECT_EQ(tool_names(2), std::vector<std::string>{"echo"});
  auto notified = h.send(id.value(), "notifications/initialized", json::object(), json(3));
  ASSERT_TRUE(notified.ok()) << notified.error();
  EXPECT_TRUE(notified.value().is_null());
  // The notification returns without confirmation from the server, so the longer list may take a
  // moment to show. Reusing id 4 in each poll is fine, because one request has ended before the
  // next begins.
  ASSERT_TRUE(test::wait_until([&] { return tool_names(4).size() == 2; }));
  EXPECT_EQ(tool_names(5), (std::vector<std::string>{"echo", "after_init_job"}));

  // No answer is awaited: a server that never answers still gives null, not a timeout.
  auto silent = h.raw("silent");
  // If an answer were awaited here, the 300 ms limit would run out and the result would be an
  // error instead of null.
  auto r = h.send(silent, "notifications/cancelled", json{{"requestId", 1}}, json(9), 300ms);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());
}

TEST(StdioConnection, SendWithoutIdUsesFreshUuidAndWritesNullParams) {
  Harness h;
  auto id = h.raw("echo");
  auto r = h.send(id, "tools/list", std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value()["id"].is_string());
  // The answer repeats the id that was sent, so the generated one can be read from it; 36
  // characters is the length of a UUID in text form.
  EXPECT_EQ(r.value()["id"].get<std::string>().size(), 36u);
  EXPECT_TRUE(r.value()["result"]["params"].is_null());
  r = h.send(id, "x", json::object(), json(nullptr));  // an explicit null id also gets a fresh one
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value()["id"].is_string());
}

TEST(StdioConnection, IdOfAnotherTypeTimesOut) {
  Harness h;
  auto id = h.raw("string-id");
  // The server answers the number 5 with the string "5", which is not the same JSON value, so the
  // request finds no match and runs into its limit. The next request uses the string "7", which a
  // string answer does match.
  auto r = h.send(id, "ping", json::object(), json(5), 300ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Timeout waiting for response to 'ping'");
  // The connection stays usable and the late "5" answer is passed over next time.
  r = h.send(id, "again", json::object(), json("7"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["result"]["method"], "again");
}

TEST(StdioConnection, SilentServerTimesOutWithRealThirtySecondDeadline) {
  Harness h;
  auto id = h.raw("silent");
  auto start = std::chrono::steady_clock::now();
  // Calls mcp_send_message directly, since Harness::send would pass its own 10 s limit and hide
  // the built-in default. This makes the test take at least 30 s.
  auto r = mcp_send_message(h.conns, {id, "tools/list", json::object(), json(1)});
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Timeout waiting for response to 'tools/list'");
  EXPECT_GE(waited, 30s);
}

TEST(StdioConnection, FaultyOutputGivesItsErrorText) {
  Harness h;
  auto blank = h.raw("blank");  // no answer follows: the line read instead is told at the limit
  auto r = h.send(blank, "ping", json::object(), json(1), 5s);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix. The rest of the message is the parser's own wording,
  // which is deliberately not pinned.
  EXPECT_EQ(r.error().rfind("Failed to parse response '': ", 0), 0u) << r.error();

  auto partial = h.raw("partial-exit");  // an unfinished last line still counts
  r = h.send(partial, "ping", json::object(), json(4));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["result"]["partial"], true);

  auto bad = h.raw("invalid-utf8");
  r = h.send(bad, "ping", json::object(), json(1));
  ASSERT_TRUE(r.ok()) << r.error();
  // The bytes EF BF BD encode U+FFFD, the replacement character. Invalid bytes must be replaced
  // before the text enters the JSON value, because dump() throws on a string that is not valid
  // UTF-8.
  EXPECT_NE(r.value()["result"]["text"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NO_THROW(r.value().dump());
  ASSERT_TRUE(test::wait_until([&] { return h.logs->lock()->size() >= 1; }));
  EXPECT_EQ(h.log_entries()[0].message, "bad bytes \xEF\xBF\xBD(\xEF\xBF\xBD");
}

TEST(StdioConnection, ServerExitingMidExchange) {
  Harness h;
  auto id = h.raw("exit-mid");
  uint32_t pid = h.pid_of(id);
  EXPECT_TRUE(h.listed_connected(id));
  auto r = h.send(id, "tools/list");
  ASSERT_FALSE(r.ok());
  // The request that was waiting when the server died gets both parts: that no answer came, and
  // how the process ended. Later sends, checked below, report just the exit.
  EXPECT_EQ(r.error(),
            "Empty response from MCP server (process may have exited); MCP server process exited (exit status 3)");
  ASSERT_TRUE(test::wait_until([&] { return process_gone(pid); }));  // reaped, not left as a zombie
  // Still listed until disconnected, but no longer as connected; later sends say why at once.
  EXPECT_FALSE(h.listed_connected(id));
  // The test for a closed input shows that small and large messages can fail at different steps
  // with different texts. Once the process has exited, both sizes must give the same exit message.
  for (const std::string& size : {std::string("small"), std::string(20000, 'x')}) {
    r = h.send(id, "tools/call", json{{"blob", size}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "MCP server process exited (exit status 3)");
  }
}

TEST(StdioConnection, ClosedInputGivesBrokenPipeWhileTheProcessLives) {
  Harness h;
  auto id = h.raw("closed-stdin");
  // The server logs this line once its input is closed. A send made before that point could still
  // be written successfully, so the checks below would depend on timing.
  ASSERT_TRUE(test::wait_until([&] {
    auto e = h.log_entries();
    return !e.empty() && e[0].message == "stdin closed";
  }));
  // Writing to the broken pipe is an error result; this process keeps running.
  for (const auto& [blob, text] : std::vector<std::pair<std::string, std::string>>{
           {"small", "Failed to flush stdin: Broken pipe (os error 32)"},
           {std::string(20000, 'x'), "Failed to write to stdin: Broken pipe (os error 32)"}}) {
    // The size of the message decides which step fails: the small one gets as far as the flush,
    // while the one with 20000 characters already fails in the write.
    auto r = h.send(id, "tools/call", json{{"blob", blob}}, json(1), 2s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), text);
  }
  // The failed sends leave the connection registered, so its pid can still be looked up. The
  // process is alive, yet the connection counts as disconnected because it can no longer be
  // written to.
  EXPECT_FALSE(process_gone(h.pid_of(id)));
  EXPECT_FALSE(h.listed_connected(id));
}

TEST(StdioConnection, ServerKilledByPidIsDescribedAsExitedAndAnnounced) {
  Harness h;
  auto id = h.raw("echo");
  // A second server that is later disconnected on purpose. The event count must stay at one, which
  // shows that just the killed server was announced.
  auto calm = h.raw("echo");
  ASSERT_TRUE(h.send(id, "ping").ok());
  // Kept apart from the connection, so the exit can be awaited directly and not through the result
  // of a send.
  auto life = h.conns.lock()->at(id)->life();
  ASSERT_EQ(::kill(static_cast<pid_t>(h.pid_of(id)), SIGKILL), 0);
  ASSERT_TRUE(test::wait_until([&] { return !h.listed_connected(id); }));  // its output ended
  ASSERT_TRUE(life->wait_exit_text(10s).has_value());                      // and the waiter reaped it
  auto r = h.send(id, "tools/list");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "MCP server process exited (killed by signal 9)");
  // The page hears of it without a call; a disconnect is no loss and says nothing.
  ASSERT_TRUE(test::wait_until([&] { return !h.app->events().empty(); }));
  mcp_disconnect({h.infos, h.conns}, calm);
  auto events = h.app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "mcp-connection-lost");
  // The last piece is a raw string with the delimiter x, because its text contains a closing
  // parenthesis followed by a quote, right after "signal 9", which would end a plain raw string
  // early.
  EXPECT_EQ(events[0].second.dump(),
            R"({"connectionId":")" + id + R"x(","error":"MCP server process exited (killed by signal 9)"})x");
}

TEST(StdioConnection, EndingAServerThatIgnoresItsClosedInput) {
  Harness h;
  struct Case {
    const char* mode;
    int signal;  // what ends it
  };
  // The three modes need increasing force: "echo" leaves when its input closes, "stubborn" stays
  // until SIGTERM, and "stubborn-term" survives that as well and needs SIGKILL. Signal 0 marks the
  // case that ends without one.
  for (const Case& c : {Case{"echo", 0}, Case{"stubborn", SIGTERM}, Case{"stubborn-term", SIGKILL}}) {
    SCOPED_TRACE(c.mode);
    auto id = h.raw(c.mode);
    ASSERT_TRUE(h.send(id, "ping").ok());
    // The life object and the pid are fetched before the disconnect, which removes the connection
    // from the map they are looked up in.
    auto life = h.conns.lock()->at(id)->life();
    uint32_t pid = h.pid_of(id);
    auto start = std::chrono::steady_clock::now();
    mcp_disconnect({h.infos, h.conns}, id);
    auto exit = life->wait_exit_text(20s);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(process_gone(pid));
    if (c.signal == 0) {
      EXPECT_EQ(*exit, "MCP server process exited (exit status 0)");
      EXPECT_LT(took, 2s);
    } else {
      EXPECT_EQ(*exit, "MCP server process exited (killed by signal " + std::to_string(c.signal) + ")");
      // These are lower bounds on the grace periods: SIGTERM may come no sooner than 2 s after the
      // disconnect began, and SIGKILL no sooner than 5 s. There is no tight upper bound, since a
      // busy machine may take longer.
      EXPECT_GE(took, c.signal == SIGTERM ? 2s : 5s);
    }
  }
  EXPECT_TRUE(h.app->events().empty());
}

TEST(StdioConnection, ProgramExitEndsEveryServerWithinItsBudget) {
  Harness h;
  std::vector<std::shared_ptr<ServerLife>> lives;
  for (const char* mode : {"echo", "stubborn", "stubborn-term"}) {
    auto id = h.raw(mode);
    ASSERT_TRUE(h.send(id, "ping").ok());
    lives.push_back(h.conns.lock()->at(id)->life());
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(end_all_stdio_servers({h.infos, h.conns}), 3u);
  // A single disconnect takes at least 5 s to reach SIGKILL, so ending the servers one by one at
  // that pace would miss this limit. Program exit has to escalate faster than a normal disconnect.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_TRUE(h.conns.lock()->empty());
  EXPECT_EQ(mcp_list_connections(h.infos).size(), 0u);
  for (auto& life : lives) EXPECT_TRUE(life->wait_exit_text(5s).has_value());  // nothing outlives the program
  // Index 2 is "stubborn-term", which nothing short of SIGKILL ends. Reading the text without
  // waiting is fine here, because the loop above has already waited for it.
  EXPECT_EQ(*lives[2]->exit_text(), "MCP server process exited (killed by signal 9)");
  EXPECT_EQ(end_all_stdio_servers({h.infos, h.conns}), 0u);
}

TEST(StdioConnection, RequestsOnOneConnectionRunSideBySide) {
  Harness h;
  auto id = h.raw("concurrent");
  auto other = h.raw("echo");
  auto conn = h.conns.lock()->at(id);
  // The future is declared after the harness and so destroyed before it. Its destructor blocks
  // until the call returns, so the captured references stay valid even if an assertion leaves the
  // test early.
  auto hung = std::async(std::launch::async, [&] { return h.send(id, "hang", json::object(), json(1), 20s); });
  // Makes sure the "hang" request is registered as waiting before others are sent; otherwise the
  // test could pass without any overlap.
  ASSERT_TRUE(test::wait_until([&] { return conn->waiting() == 1; }));

  // Answers come back by id, whatever their order, past the unanswered one.
  auto slow = std::async(std::launch::async, [&] { return h.send(id, "slow", json{{"ms", 300}}, json(2)); });
  auto quick = h.send(id, "quick", json::object(), json(3));
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ(quick.value()["result"]["method"], "quick");
  auto slow_answer = slow.get();
  ASSERT_TRUE(slow_answer.ok()) << slow_answer.error();
  EXPECT_EQ(slow_answer.value()["id"], 2);

  // A line that does not read fails the request whose id it names, not the oldest.
  auto garbled = h.send(id, "garbage-for", json{{"id", 4}}, json(4));
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(garbled.error().rfind("Failed to parse response '{\"jsonrpc\":\"2.0\",\"id\":4,", 0), 0u)
      << garbled.error();
  // A zero wait just asks for the state: the oldest request is still pending, so the unreadable
  // line with id 4 was not charged to it.
  EXPECT_EQ(hung.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(h.send(other, "elsewhere").ok());

  // Disconnecting ends the waiting one at once, not at its 20 s limit.
  mcp_disconnect({h.infos, h.conns}, id);
  auto r = hung.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Connection closed while waiting for response to 'hang'");
  EXPECT_EQ(h.send(id, "ping").error(), "Connection not found: " + id);
}

TEST(StdioConnection, ADisconnectedWaiterHearsTheDisconnectNotTheExitItCaused) {
  // The silent server exits as soon as its input closes; the reader then sees
  // the end of its output, often before the waiting call wakes. Repeated, so
  // the race shows whichever side usually wins here.
  Harness h;
  for (int round = 0; round < 8; ++round) {
    auto id = h.raw("silent");
    auto conn = h.conns.lock()->at(id);
    auto hung = std::async(std::launch::async, [&] { return h.send(id, "tools/list", json::object(), json(1), 20s); });
    // Disconnecting before the request is registered could give "Connection not found" instead,
    // and the race under test would not take place.
    ASSERT_TRUE(test::wait_until([&] { return conn->waiting() == 1; }));
    // Drops the test's own reference, so it does not keep the connection object alive past the
    // disconnect.
    conn.reset();
    mcp_disconnect({h.infos, h.conns}, id);
    auto r = hung.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Connection closed while waiting for response to 'tools/list'") << "round " << round;
  }
}

TEST(StdioConnection, RequestsFromTheServerAreAnswered) {
  Harness h;
  auto id = h.raw("ask");
  auto r = h.send(id, "ask");
  ASSERT_TRUE(r.ok()) << r.error();
  // A reference into r, so r must not be reassigned while replies is in use.
  const auto& replies = r.value()["result"]["replies"];
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].dump(), R"({"jsonrpc":"2.0","id":"s-ping","result":{}})");
  // The first reply answers a ping with an empty result. The other three requests name methods
  // this client does not offer and must get -32601, the JSON-RPC code for an unknown method, so
  // that the server is not left waiting.
  for (size_t n = 1; n < 4; ++n) {
    EXPECT_EQ(replies[n]["error"]["code"], -32601) << replies[n].dump();
    EXPECT_EQ(replies[n]["error"]["message"], "Method not found");
  }
}

TEST(StdioConnection, OutputIsReadWhileNoRequestWaitsAndLogNotesAreStored) {
  Harness h;
  test::TempDir project;
  auto id = h.raw("flood", project.str());
  const int kCount = 20000;  // far more than a pipe holds
  auto r = h.send(id, "flood", json{{"count", kCount}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto has = [&](const std::string& message) {
    for (const auto& e : h.log_entries())
      if (e.message == message) return true;
    return false;
  };
  // The server finishes writing with no request waiting: nobody stopped reading.
  ASSERT_TRUE(test::wait_until([&] { return has("flood done"); }, 60s));
  // Awaited separately from the "flood done" entry, so the test assumes no order between the two.
  ASSERT_TRUE(test::wait_until([&] { return has("flood: note " + std::to_string(kCount - 1)); }));
  // Indexed by the note number modulo 6, with notice folded into info and critical into error.
  // Note 19999, for example, leaves 1 and must be stored as "info".
  const char* levels[] = {"debug", "info",  "info",
                          "warn",  "error", "error"};  // debug info notice warning error critical
  int checked = 0;
  for (const auto& e : h.log_entries()) {
    if (e.message.rfind("flood: note ", 0) != 0) continue;
    // The prefix "flood: note " is 12 characters long, so the number starts at index 12.
    int n = std::stoi(e.message.substr(12));
    EXPECT_EQ(e.level, levels[n % 6]) << e.message;
    EXPECT_EQ(e.project_path, project.str());
    ++checked;
  }
  // The store keeps the latest 1000 entries, so most of the 20000 notes are gone by now. The bound
  // leaves room for other lines, and also proves that the loop above checked something.
  EXPECT_GE(checked, 900);
  EXPECT_TRUE(h.send(id, "still-answers").ok());
}

TEST(StdioConnection, LeftoverBytesAndHugeLines) {
  Harness h;
  auto id = h.raw("leftover");
  auto r = h.send(id, "a", json::object(), json(1));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["result"]["n"], 1);
  r = h.send(id, "b", json::object(), json(2));  // the finished "stale" line is passed over
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["result"]["n"], 2);

  auto huge = h.raw("huge");
  r = h.send(huge, "big", json::object(), json(1));
  ASSERT_TRUE(r.ok()) << r.error();
  // The answer is a single line of more than 2 MiB, so the reader has to join many reads before it
  // can parse it.
  EXPECT_EQ(r.value()["result"]["text"].get<std::string>().size(), 2u * 1024 * 1024);
  ASSERT_TRUE(test::wait_until([&] { return h.logs->lock()->size() >= 1; }));
  auto e = h.log_entries();
  // The long message must arrive as one entry of 100 KiB and not be split into several.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].level, "warn");
  EXPECT_EQ(e[0].message.size(), 100u * 1024);
}

TEST(StdioConnection, EnvironmentAndSearchPath) {
  Harness h;
  test::TempDir project;
  project.write(".env", "PATH=/from/dotenv\nDOT=1\n");
  auto id = h.raw("env", project.str(), {{"PAGE", "2"}, {"PATH", "/from/page"}});
  auto r = h.send(id, "env");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& env = r.value()["result"]["env"];
  EXPECT_EQ(env["DOT"], "1");
  EXPECT_EQ(env["PAGE"], "2");
  // PATH is set in both .env and the page's values, yet neither wins: the child gets the search
  // path built by the program. Other variables follow the usual order.
  EXPECT_EQ(env["PATH"], build_stdio_search_path(SearchPathInputs::from_environment(), false));
  EXPECT_EQ(env["HOME"], std::getenv("HOME") ? std::getenv("HOME") : "");  // ours is inherited
  // The child reports its folder with symbolic links resolved, so the expected path is made
  // canonical before comparing.
  EXPECT_EQ(r.value()["result"]["cwd"], std::filesystem::canonical(project.path()).string());

  // Without a working folder no .env is read and the logs carry no project path.
  auto bare = h.raw("env");
  r = h.send(bare, "env");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value()["result"]["env"].contains("DOT"));
  EXPECT_EQ(r.value()["result"]["cwd"], std::filesystem::current_path().string());
  // The test does not rely on the order of the list, so the connection without a project may be at
  // either index.
  EXPECT_TRUE(mcp_list_connections(h.infos)[1]["project_path"].is_null() ||
              mcp_list_connections(h.infos)[0]["project_path"].is_null());
}

TEST(StdioConnection, ConnectErrors) {
  Harness h;
  auto r = h.connect({}, std::nullopt, {}, "quillory-no-such-command");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error(),
      "Command 'quillory-no-such-command' not found. Please ensure Node.js and npm are installed and accessible.");
  // The command exists this time but the working folder does not. Both cases are reported with the
  // same "not found" text.
  r = h.connect({test::fixture("raw-line-server.mjs")}, "/nonexistent/quillory-folder");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command 'node' not found. Please ensure Node.js and npm are installed and accessible.");
  test::TempDir dir;
  // The file is written without execute permission, so the start fails with error 13 and takes the
  // general spawn message instead of the "not found" one.
  dir.write("not-executable", "#!/bin/sh\n");
  r = h.connect({}, std::nullopt, {}, (dir.path() / "not-executable").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to spawn MCP process '" + (dir.path() / "not-executable").string() +
                           "': Permission denied (os error 13)");
  // A failed connect must leave nothing behind in either map.
  EXPECT_EQ(mcp_list_connections(h.infos).size(), 0u);
  EXPECT_TRUE(h.conns.lock()->empty());

  auto send = h.send("missing-id", "ping");
  ASSERT_FALSE(send.ok());
  EXPECT_EQ(send.error(), "Connection not found: missing-id");
}

TEST(StdioConnection, DisconnectEndsOneServerWhileAnotherStaysUp) {
  Harness h;
  auto a = h.raw("echo");
  auto b = h.raw("echo");
  uint32_t pid_a = h.pid_of(a), pid_b = h.pid_of(b);
  // B was started after A. Had it inherited the write end of A's input pipe, A would see no end of
  // input when this process closes its own end.
  mcp_disconnect({h.infos, h.conns}, a);
  ASSERT_TRUE(test::wait_until([&] { return process_gone(pid_a); })) << "server A did not exit on closed stdin";
  EXPECT_FALSE(process_gone(pid_b));
  auto r = h.send(b, "still-here");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["result"]["method"], "still-here");
  auto list = mcp_list_connections(h.infos);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], b);
  mcp_disconnect({h.infos, h.conns}, a);  // again: nothing happens
  mcp_disconnect({h.infos, h.conns}, "never-registered");
  EXPECT_EQ(h.send(a, "ping").error(), "Connection not found: " + a);
}

TEST(StdioConnection, EveryStderrLineReachesPollerOncePastTheCap) {
  Harness h;
  auto id = h.raw("stderr-burst");
  std::vector<std::string> seen;
  uint64_t cursor = 0;
  // Six bursts of 400 make 2400 lines, well past the store's cap of 1000, while a single burst
  // stays below it. Polling after each burst can therefore collect every line although old ones
  // are dropped.
  const int kBursts = 6, kPerBurst = 400;
  for (int burst = 0; burst < kBursts; ++burst) {
    auto r = h.send(id, "burst", json{{"from", burst * kPerBurst}, {"count", kPerBurst}}, json(burst));
    ASSERT_TRUE(r.ok()) << r.error();
    const uint64_t expected = static_cast<uint64_t>(burst + 1) * kPerBurst;
    // The second element counts lines ever stored, not those still held: after the third burst it
    // must reach 1200, more than the store can hold. Waiting for it ensures that the whole burst
    // has arrived before polling.
    ASSERT_TRUE(test::wait_until([&] { return mcp_get_logs(*h.logs, std::nullopt)[1].get<uint64_t>() >= expected; }));
    ojson got = mcp_get_logs(*h.logs, cursor);
    for (const auto& e : got[0]) seen.push_back(e["message"]);
    // The returned cursor is passed to the next poll, so no line is delivered twice.
    cursor = got[1];
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(kBursts * kPerBurst));
  for (int n = 0; n < kBursts * kPerBurst; ++n) ASSERT_EQ(seen[n], "burst line " + std::to_string(n));
  EXPECT_EQ(h.logs->lock()->size(), 1000u);
  EXPECT_EQ(mcp_get_logs(*h.logs, cursor)[0].size(), 0u);
}

TEST(StdioConnection, MaskHidesCredentialsInEveryMeta) {
  ojson req = ojson::parse(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t","arguments":{"_meta":{"jwtToken":"J","token":"T","apiKey":"K","other":"keep"},"deep":[{"_meta":{"token":"T2"}}]},"token":"top-level"}})");
  std::string logged = mask_request_for_log(req).dump();
  // The values are searched with their quotes, so a single letter such as J cannot match inside
  // other text. T2 sits in a _meta object within an array, so masking has to descend into arrays
  // as well.
  for (const char* secret : {"\"J\"", "\"T\"", "\"K\"", "\"T2\""}) EXPECT_EQ(logged.find(secret), std::string::npos);
  EXPECT_NE(logged.find("keep"), std::string::npos);
  EXPECT_NE(logged.find("top-level"), std::string::npos);           // only inside _meta
  EXPECT_EQ(req["params"]["arguments"]["_meta"]["jwtToken"], "J");  // the original is untouched
}

}  // namespace
}  // namespace quillory::mcp
