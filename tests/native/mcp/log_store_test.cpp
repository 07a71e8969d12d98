/*
 * Follows a server's standard error on its way to the log. A line is given a level and a message,
 * or is read as a structured record if it carries the marker, and the entry goes into a store that
 * keeps the latest 1000. The earlier tests call these steps directly with fixed input. The last
 * two run read_mcp_stderr on its own thread over a real pipe and look at the shared, locked stores
 * once that thread has been joined.
 */
#include "mcp/log_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "mcp/stderr_reader.h"
#include "mcp_test_util.h"

namespace quillory::mcp {
namespace {

TEST(LogClassification, Table) {
  struct Case {
    const char* trimmed;
    const char* level;
    const char* message;
  };
  // Error words win over warning words, as the row with both exception and warning shows. They are
  // also found in capitals, as in FATAL, but a stack frame needs a lower-case at, so "At the
  // start" stays info. Only a marker at the beginning is cut off, and a bare "DEBUG:" leaves an
  // empty message.
  const Case cases[] = {
      {"ERROR:   disk full", "error", "disk full"},
      {"ErRor: mixed case", "error", "ErRor: mixed case"},  // level by lowered prefix, no marker strips it
      {"Warning: old api", "warn", "old api"},
      {"[WARN] careful", "warn", "careful"},
      {"[Warning]x", "warn", "x"},
      {"err: short", "error", "short"},
      {"[debug] details", "debug", "details"},
      {"DEBUG:", "debug", ""},
      {"Info: hello", "info", "hello"},
      {"[INFO]  started", "info", "started"},
      {"this api is deprecated", "warn", "this api is deprecated"},
      {"TypeError: x is undefined", "error", "TypeError: x is undefined"},
      {"at Object.<anonymous> (file.js:1:1)", "error", "at Object.<anonymous> (file.js:1:1)"},
      {"At the start", "info", "At the start"},
      {"Server listening on port 3000", "info", "Server listening on port 3000"},
      {"request failed with 500", "error", "request failed with 500"},
      {"Cannot find module", "error", "Cannot find module"},
      {"Unable to connect", "error", "Unable to connect"},
      {"caution: hot", "warn", "caution: hot"},
      {"printing the Stack Trace now", "error", "printing the Stack Trace now"},
      {"FATAL crash", "error", "FATAL crash"},
      {"an exception here, with a warning", "error", "an exception here, with a warning"},
      {"plain words", "info", "plain words"},
  };
  for (const auto& c : cases) {
    LineLevel got = classify_line(c.trimmed);
    EXPECT_EQ(got.level, c.level) << c.trimmed;
    EXPECT_EQ(got.message, c.message) << c.trimmed;
  }
}

TEST(LogClassification, StripLogPrefixIsCaseSensitive) {
  // What follows the marker is trimmed at both ends.
  EXPECT_EQ(strip_log_prefix("Error:  x "), "x");
  EXPECT_EQ(strip_log_prefix("eRROR: x"), "eRROR: x");
  EXPECT_EQ(strip_log_prefix("[Info]y"), "y");
  EXPECT_EQ(strip_log_prefix("no marker"), "no marker");
}

TEST(LogTimestamp, FixedClock) {
  using namespace std::chrono;
  // The tick of the system clock differs between standard libraries, so the nanoseconds are cast
  // to it. A microsecond clock loses only digits that the format does not print.
  auto at = [](int64_t ns) { return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns))); };
  EXPECT_EQ(format_log_timestamp(at(0)), "1970-01-01T00:00:00.000Z");
  // 2024-02-29T23:59:59.999999999Z: a leap day, milliseconds truncated
  EXPECT_EQ(format_log_timestamp(at(1709251199999999999LL)), "2024-02-29T23:59:59.999Z");
  EXPECT_EQ(format_log_timestamp(at(1797955389042000000LL)), "2026-12-22T16:03:09.042Z");
  // Five seconds before the epoch is shown as the epoch itself, not as a time in 1969.
  EXPECT_EQ(format_log_timestamp(at(-5000000000LL)), "1970-01-01T00:00:00.000Z");
}

TEST(StructuredLog, Cases) {
  std::optional<std::string> proj = "/p";
  auto e = structured_log_entry(R"({"message":"m","level":"warning","timestamp":"T1"})", proj);
  ASSERT_TRUE(e);
  // The record's own level is kept as written: "warning" does not become "warn".
  EXPECT_EQ(e->to_json().dump(), R"({"timestamp":"T1","level":"warning","message":"m","project_path":"/p"})");
  // Any complete JSON value makes an entry, even a bare number, with empty texts and the level
  // info.
  e = structured_log_entry("42", std::nullopt);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->to_json().dump(), R"({"timestamp":"","level":"info","message":""})");
  // Members of the wrong type count as missing and get the same defaults.
  e = structured_log_entry(R"({"message":5,"level":null})", std::nullopt);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "");
  EXPECT_EQ(e->level, "info");
  EXPECT_FALSE(structured_log_entry("not json", proj));
  EXPECT_FALSE(structured_log_entry("", proj));
  EXPECT_FALSE(structured_log_entry(R"({"a":1} trailing)", proj));
}

TEST(LogStore, SinceIndexIsAbsolute) {
  Locked<LogStore> store;
  for (int i = 0; i < 3; ++i) store_log_entry(store, {"t", "info", std::to_string(i), std::nullopt});
  // An index past the end gives no entries but still reports the total, 3.
  EXPECT_EQ(mcp_get_logs(store, 5).dump(), "[[],3]");
  EXPECT_EQ(mcp_get_logs(store, std::nullopt)[0].size(), 3u);
  EXPECT_EQ(mcp_get_logs(store, 2).dump(), R"([[{"timestamp":"t","level":"info","message":"2"}],3])");

  for (int i = 3; i < 1001; ++i) store_log_entry(store, {"t", "info", std::to_string(i), std::nullopt});
  EXPECT_EQ(store.lock()->size(), 1000u);
  EXPECT_EQ(store.lock()->entries().front().message, "1");  // the 1001st removed the first
  // Of 1001 entries stored, those with index 1 to 1000 are held, so asking from 999 gives two: 999
  // and 1000.
  ojson r = mcp_get_logs(store, 999);
  EXPECT_EQ(r[1], 1001);
  ASSERT_EQ(r[0].size(), 2u);
  EXPECT_EQ(r[0][0]["message"], "999");
  EXPECT_EQ(mcp_get_logs(store, 0)[0].size(), 1000u);  // from the start: what is held

  mcp_clear_logs(store);
  // Clearing empties the store but the total stays 1001, so the next entry gets index 1001.
  EXPECT_EQ(mcp_get_logs(store, 0).dump(), "[[],1001]");
  store_log_entry(store, {"t", "info", "after", std::nullopt});
  r = mcp_get_logs(store, 0);  // the screen restarts at 0 after its clear
  ASSERT_EQ(r[0].size(), 1u);
  EXPECT_EQ(r[0][0]["message"], "after");
  EXPECT_EQ(r[1], 1002);
  EXPECT_EQ(mcp_get_logs(store, 1002)[0].size(), 0u);
}

// Runs the reader over a real pipe fed in the given pieces.
struct PipeRun {
  SharedLogStore logs = std::make_shared<Locked<LogStore>>();
  SharedDiscoveries discoveries = std::make_shared<Locked<DiscoveryMap>>();

  void run(const std::vector<std::string>& pieces, std::optional<std::string> project = std::nullopt) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The reader's context owns the read end; the write end stays with this function.
    std::thread reader(read_mcp_stderr, StderrReaderContext{UniqueFd(fds[0]), logs, discoveries, project, nullptr});
    for (const auto& p : pieces) {
      ASSERT_EQ(::write(fds[1], p.data(), p.size()), static_cast<ssize_t>(p.size()));
      // The pause gives the reader time to take each piece by itself; pieces written back to back
      // could merge in the pipe.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fds[1]);
    // The reader sees the end of input only once the write end is closed, so joining before that
    // would wait forever.
    reader.join();
  }
  std::vector<McpLogEntry> entries() {
    // The lock is held until the copy has been made.
    auto g = logs->lock();
    return {g->entries().begin(), g->entries().end()};
  }
};

TEST(StderrReader, AssemblesLinesAcrossReads) {
  PipeRun r;
  std::string long_line = "info: " + std::string(10000, 'x');
  r.run({"warn: split ", "across\r\n", "   \n\n\t\r\n", long_line.substr(0, 5000), long_line.substr(5000) + "\n",
         "  ERROR:  padded  \n", "error: bad \xc3\x28 byte\n", "last line without newline"},
        "/proj");
  auto e = r.entries();
  // Lines of nothing but spaces, tabs or a carriage return leave no entry.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].level, "warn");
  EXPECT_EQ(e[0].message, "split across");  // the CR before the LF is gone
  EXPECT_EQ(e[1].message, std::string(10000, 'x'));
  EXPECT_EQ(e[2].level, "error");
  EXPECT_EQ(e[2].message, "padded");
  // The byte C3 opens a two-byte character, but 28 is a plain "(" and cannot continue it. Only C3
  // is replaced by U+FFFD and the bracket stays.
  EXPECT_EQ(e[3].message, "bad \xEF\xBF\xBD( byte");
  EXPECT_EQ(e[4].message, "last line without newline");
  for (const auto& x : e) {
    EXPECT_EQ(x.project_path, "/proj");
    EXPECT_EQ(x.timestamp.size(), 24u) << x.timestamp;
  }
  EXPECT_NO_THROW(dump_safe(mcp_get_logs(*r.logs, 0)));
}

TEST(StderrReader, MarkersAndStructuredRecords) {
  PipeRun r;
  r.run({"ZANDOR_LOG::{\"message\":\"hi\",\"level\":\"warning\",\"timestamp\":\"2025-01-01T00:00:00.000Z\"}\n",
         "ZANDOR_LOG::7\n", "ZANDOR_LOG::not json\n", "  ZANDOR_LOG::{\"message\":\"indented\"}\n",
         "prefix [FERROWYN_OAUTH]{\"broken\": no closing marker\n", "[FERROWYN_OAUTH]{\"bad\":1}[/FERROWYN_OAUTH]\n"});
  auto e = r.entries();
  // Three of the six lines leave an entry. The marked line that is not JSON is dropped, and so are
  // both lines with [FERROWYN_OAUTH], which add no discovery either.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].to_json().dump(), R"({"timestamp":"2025-01-01T00:00:00.000Z","level":"warning","message":"hi"})");
  EXPECT_EQ(e[1].to_json().dump(), R"({"timestamp":"","level":"info","message":""})");
  // The marker counts only at the very start of the line, before trimming.
  EXPECT_EQ(e[2].message, "ZANDOR_LOG::{\"message\":\"indented\"}");  // an ordinary line
  EXPECT_EQ(e[2].level, "info");
  EXPECT_TRUE(r.discoveries->lock()->empty());
}

}  // namespace
}  // namespace quillory::mcp
