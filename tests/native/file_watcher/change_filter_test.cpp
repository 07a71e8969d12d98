/*
 * Checks which changed paths count as relevant, and what a batch of paths or a watch error turns
 * into: a printed line and an event, a line on standard error, or nothing. The path rules are
 * tested directly on is_relevant_change; the rest goes through on_debounced_events with a
 * Recording handle that stores events or throws on demand. The tests look at the stored events as
 * soon as the call returns, so they rely on delivery being finished by then. Printed text is
 * compared in full, which fixes its wording and quoting.
 */
#include "file_watcher/change_filter.h"

#include <gtest/gtest.h>

#include <mutex>

namespace quillory::file_watcher {
namespace {

// Extensions match in any letter case, but .env must be exact. JSON files count by whole name, so
// data.json and tsconfig.build.json are refused. A noise folder rules a path out wherever it
// stands, even above the project, as `out` does in /home/dev/out/proj/src/index.ts.
TEST(IsRelevantChange, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"/home/dev/proj/src/index.ts", true},
      {"/home/dev/proj/src/tools/Weather.TS", true},
      {"/home/dev/proj/src/types.d.ts", true},
      {"/home/dev/proj/package.json", true},
      {"/home/dev/proj/Tsconfig.JSON", true},
      {"/home/dev/proj/ferrowyn.config.json", true},
      {"/home/dev/proj/.env", true},
      {"/home/dev/proj/.envrc", true},
      {"/home/dev/proj/src/a.mjs", true},
      {"/home/dev/proj/src/a.cjs", true},
      {"/home/dev/proj/src/A.JSX", true},
      {"C:\\proj\\src\\index.tsx", true},
      {"/home/dev/proj/src/widgets/node_modules/pkg/index.js", false},
      {"/home/dev/proj/dist/index.js", false},
      {"/home/dev/out/proj/src/index.ts", false},
      {"/home/dev/proj/package-lock.json", false},
      {"/home/dev/proj/yarn.lock", false},
      {"/home/dev/proj/src/index.ts~", false},
      {"/home/dev/proj/src/.index.ts.swp", false},
      {"/home/dev/proj/server.log", false},
      {"/home/dev/proj/tsconfig.build.json", false},
      {"/home/dev/proj/src/data.json", false},
      {"/home/dev/proj/.env.local", false},
      {"/home/dev/proj/.ENV", false},
      {"/home/dev/proj/src/styles.css", false},
      {"/home/dev/proj/src", false},
      {"/home/dev/proj/src/name.", false},               // an empty extension
      {"/home/dev/proj/src/my_node_modules.ts", false},  // matched anywhere, also in a name
      {"C:\\proj\\.git\\index.ts", false},               // backslashes count as separators for the noise tests
      {"/home/dev/proj/src/index.ts/", true},            // a trailing slash does not change the name
      {"/home/dev/proj/.env/..", false},                 // no last component
      {"/", false},
      {"", false},
  };
  for (const auto& [path, relevant] : cases) EXPECT_EQ(is_relevant_change(path), relevant) << path;
  EXPECT_TRUE(is_relevant_change("/home/dev/proj/src/caf\xff.ts")) << "invalid UTF-8 is still judged";
}

// App handle that keeps events in memory. Both emit and emit_to end in emit_ordered, so one list
// and one failure switch cover every way of sending.
class Recording : public AppHandleImpl {
 public:
  void emit(const std::string& event, const json& payload) override { emit_ordered(event, ojson(payload)); }
  void emit_ordered(const std::string& event, const ojson& payload) override {
    std::lock_guard<std::mutex> g(m);
    // Thrown before the event is stored, so a failed emit leaves the list unchanged; the guard
    // releases the lock on the way out.
    if (fail) throw std::runtime_error("event bus closed");
    events.emplace_back(event, payload);
  }
  void emit_to(const std::string&, const std::string& e, const json& p) override { emit(e, p); }
  // Runs the function at once on the calling thread, without holding the lock, so it may itself
  // emit.
  void post(std::function<void()> fn) override { fn(); }
  void eval_in_page(const std::string&) override {}
  void focus_main_window() override {}
  std::mutex m;
  bool fail = false;
  std::vector<std::pair<std::string, ojson>> events;
};

TEST(OnDebouncedEvents, KeepsRelevantPathsInBatchOrderAndSendsOneEvent) {
  auto app = std::make_shared<Recording>();
  HandlerContext ctx{app, "/home/dev/proj"};

  testing::internal::CaptureStdout();
  on_debounced_events(ctx, std::vector<std::string>{"/home/dev/proj/dist/a.js", "/home/dev/proj/x.log"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(app->events.empty()) << "an irrelevant batch leaves no trace";

  testing::internal::CaptureStdout();
  on_debounced_events(ctx, std::vector<std::string>{"/home/dev/proj/src/b.ts", "/home/dev/proj/src/x.css",
                                                    "/home/dev/proj/src/a \"q\"\\.ts"});
  // The stylesheet is dropped and b.ts stays ahead of the other file, so the order is that of the
  // batch, not alphabetical. Quotes and backslashes inside a path are escaped.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[FileWatcher] Relevant changes detected in /home/dev/proj: [\"/home/dev/proj/src/b.ts\", "
            "\"/home/dev/proj/src/a \\\"q\\\"\\\\.ts\"]\n");
  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].first, "mcp-file-changed");
  const ojson& p = app->events[0].second;
  std::string dumped = p.dump();
  // Finding the text at position 0 is a prefix test: it fixes the key order and stops just before
  // the timestamp, whose value varies.
  EXPECT_EQ(dumped.rfind("{\"changedFiles\":[\"/home/dev/proj/src/b.ts\",\"/home/dev/proj/src/a \\\"q\\\"\\\\.ts\"],"
                         "\"projectPath\":\"/home/dev/proj\",\"timestamp\":",
                         0),
            0u)
      << dumped;
  const auto now = static_cast<uint64_t>(std::time(nullptr));
  // The clock is read after the event was sent, so the timestamp cannot be later. A value in
  // milliseconds would be about 1000 times too large and fail here.
  EXPECT_LE(p["timestamp"].get<uint64_t>(), now);
  // Adding 5 allows a few seconds between the event and this check on a slow machine.
  EXPECT_GE(p["timestamp"].get<uint64_t>() + 5, now) << "whole seconds, not milliseconds";
}

TEST(OnDebouncedEvents, ErrorsGoToStandardError) {
  auto app = std::make_shared<Recording>();
  HandlerContext ctx{app, "/p"};
  testing::internal::CaptureStderr();
  on_debounced_events(ctx, WatchError{"Event queue overflow about []"});
  // Set only after the watch error was handled, so the two standard error lines come from
  // different causes: a reported error, then a throwing emit that must not escape the call.
  app->fail = true;
  testing::internal::CaptureStdout();
  on_debounced_events(ctx, std::vector<std::string>{"/p/index.ts"});
  // Takes standard output back and drops it; only standard error matters in this test.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[FileWatcher] Watch error: Event queue overflow about []\n"
            "[FileWatcher] Failed to emit event: event bus closed\n");
  // Neither call leaves an event: the watch error is only printed, and the second emit threw.
  EXPECT_TRUE(app->events.empty());
}

}  // namespace
}  // namespace quillory::file_watcher
