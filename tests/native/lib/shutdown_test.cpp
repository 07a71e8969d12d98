/*
 * Runs run_window_close_cleanup and checks both the processes it ends and the exact text it logs.
 * All tests but the last swap the two global registry steps for logging ones through FakeSteps, so
 * the order of the whole run can be read from one string. The children are real processes, put in
 * the slots of an AppState or connected over stdio, and their pids are probed afterwards. Several
 * tests run the clean-up again on the same state and expect just the idle log, which shows that
 * the first run left nothing behind to stop.
 */
#include "lib/shutdown.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "../mcp/mcp_test_util.h"
#include "lib/deep_link.h"
#include "lib/state.h"
#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

// Stands in for the watcher and widget stops, writing to the same log.
struct FakeSteps {
  std::ostringstream log;
  // Copied by its initializer, before the constructor body replaces the steps. The destructor
  // writes the copy back, so tests that run later in the process get the default steps.
  CleanupSteps saved = cleanup_steps();
  FakeSteps() {
    // Both lambdas hold this, so the object has to outlive each clean-up run made while they are
    // installed.
    cleanup_steps().stop_all_watchers = [this] { log_line(log, "[watchers stopped]"); };
    cleanup_steps().stop_all_widget_servers = [this] { log_line(log, "[widget servers stopped]"); };
  }
  ~FakeSteps() { cleanup_steps() = saved; }
};

const std::string kIdleRun =
    "🪟 Window closing, cleaning up...\n"
    "🧹 Cleaning up processes...\n"
    "[watchers stopped]\n"
    "[widget servers stopped]\n"
    "✅ All processes cleaned up\n";

ChildProcess start(const char* program, std::vector<std::string> args) {
  auto c =
      spawn({.program = program, .args = std::move(args), .in = Stdio::Pipe, .out = Stdio::Null, .err = Stdio::Null});
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return std::move(c.value());
}

TEST(Shutdown, IdleCloseRunsTwiceWithNothingToStop) {
  FakeSteps steps;
  AppState state;
  run_window_close_cleanup(state, steps.log);
  run_window_close_cleanup(state, steps.log);
  EXPECT_EQ(steps.log.str(), kIdleRun + kIdleRun);
}

TEST(Shutdown, SlotChildrenAreKilledReapedAndLoggedOnce) {
  FakeSteps steps;
  AppState state;
  ChildProcess mcp = start("sleep", {"30"});
  ChildProcess widget = start("sleep", {"30"});
  // Read before the moves below: afterwards the handles belong to the slots, and the clean-up
  // empties those.
  const pid_t mcp_pid = mcp.pid(), widget_pid = widget.pid();
  *state.mcp_process.lock() = std::move(mcp);
  *state.widget_process.lock() = std::move(widget);

  run_window_close_cleanup(state, steps.log);
  // Reaped by the clean-up itself: the pids are gone at once, not zombies.
  EXPECT_NE(::kill(mcp_pid, 0), 0);
  // Signal 0 delivers nothing and only asks whether the pid exists. It succeeds on a zombie too,
  // so a failure here proves reaping and not just exit.
  EXPECT_NE(::kill(widget_pid, 0), 0);
  EXPECT_FALSE(state.mcp_process.lock()->has_value());
  EXPECT_FALSE(state.widget_process.lock()->has_value());
  run_window_close_cleanup(state, steps.log);

  EXPECT_EQ(steps.log.str(),
            "🪟 Window closing, cleaning up...\n"
            "🧹 Cleaning up processes...\n"
            "[watchers stopped]\n"
            "[widget servers stopped]\n"
            "  Stopping MCP process (PID: " +
                std::to_string(mcp_pid) +
                ")\n"
                "  Stopping widget process (PID: " +
                std::to_string(widget_pid) +
                ")\n"
                "✅ All processes cleaned up\n" +
                kIdleRun);
}

TEST(Shutdown, ChildrenThatAlreadyEndedAreRemovedWithoutError) {
  FakeSteps steps;
  AppState state;
  ChildProcess zombie = start("true", {});  // ended, not yet reaped
  ChildProcess reaped = start("true", {});
  reaped.wait();  // ended and reaped already
  const pid_t zombie_pid = zombie.pid();
  // Makes sure the child has ended before the clean-up meets it. Nothing has reaped it at this
  // point, so process_alive must already report false for a zombie.
  EXPECT_TRUE(eventually([&] { return !process_alive(zombie_pid); }));
  *state.mcp_process.lock() = std::move(zombie);
  *state.widget_process.lock() = std::move(reaped);

  run_window_close_cleanup(state, steps.log);
  EXPECT_NE(::kill(zombie_pid, 0), 0);  // reaped now
  EXPECT_FALSE(state.mcp_process.lock()->has_value());
  EXPECT_FALSE(state.widget_process.lock()->has_value());
  const std::string out = steps.log.str();
  EXPECT_NE(out.find("  Stopping MCP process (PID: "), std::string::npos);
  EXPECT_NE(out.find("  Stopping widget process (PID: "), std::string::npos);
  // The first letter is left out so that both the capitalised and the lower-case word are found.
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
  EXPECT_EQ(out.find("arning"), std::string::npos) << out;
}

TEST(Shutdown, StdioServersEndWithinAboutTwoSecondsEvenWhenStubborn) {
  FakeSteps steps;
  AppState state;
  auto id = mcp::mcp_connect_stdio(
      {state.mcp_connections, state.stdio_connections},
      {"stubborn", "node", {mcp::test::fixture("raw-line-server.mjs"), "stubborn-term"}, std::nullopt, {}},
      {state.mcp_logs, state.oauth_discoveries, nullptr});
  ASSERT_TRUE(id.ok()) << id.error();
  auto conn = state.stdio_connections.lock()->at(id.value());
  auto life = conn->life();
  const pid_t pid = static_cast<pid_t>(conn->pid());
  // Drops the test's own reference to the connection before the clean-up; life is kept to wait for
  // the exit afterwards.
  conn.reset();

  auto start = std::chrono::steady_clock::now();
  run_window_close_cleanup(state, steps.log);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(life->wait_exit_text(std::chrono::seconds(5)).has_value());
  EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped: nothing left for PID 1 to adopt
  EXPECT_NE(steps.log.str().find("  Ended 1 stdio MCP server(s)\n"), std::string::npos) << steps.log.str();
  // Empties the log so that the comparison below sees the second run alone.
  steps.log.str("");
  run_window_close_cleanup(state, steps.log);
  EXPECT_EQ(steps.log.str(), kIdleRun);
}

TEST(Shutdown, DefaultStepsStopTheRealRegistries) {
  // With the real watcher and widget operations on empty registries: their zero-count lines.
  ::testing::internal::CaptureStdout();
  // The steps take no stream argument, so the run logs to std::cout as well and one capture holds
  // both kinds of line in order.
  run_window_close_cleanup(app_state(), std::cout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "🪟 Window closing, cleaning up...\n"
            "🧹 Cleaning up processes...\n"
            "[FileWatcher] Stopped watching 0 projects\n"
            "[Widgets] Stopping all widget dev servers (0 running)\n"
            "[Widgets] All 0 widget dev servers stopped\n"
            "✅ All processes cleaned up\n");
}

}  // namespace
