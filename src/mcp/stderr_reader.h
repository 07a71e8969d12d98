// The reader of one stdio server's standard error. It runs on a thread of
// its own, started by connect and never joined: it ends when the pipe ends.
// It touches only the log store and the discovery map (never both at once)
// and emits the discovery event without waiting for the main loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/unique_fd.h"
#include "mcp/log_store.h"
#include "mcp/oauth_discovery.h"
#include "mcp/stderr_tail.h"

namespace quillory::mcp {

struct StderrReaderContext {
  UniqueFd pipe;
  SharedLogStore logs;
  SharedDiscoveries discoveries;
  std::optional<std::string> project_path;
  AppHandle app;                     // may be null
  std::shared_ptr<StderrTail> tail;  // the last lines, discovery blocks left out; may be null
};

inline constexpr std::string_view kStructuredLogMarker = "ZANDOR_LOG::";

// How much of one server's standard error the program's own output copies
// as "[MCP STDERR]" lines: at most this many bytes a second (a second's worth
// may come at once). Past it lines are counted, not printed, and the count is
// printed once lines are shown again or the stream ends. The log store takes
// every line whatever this budget says.
inline constexpr size_t kStderrEchoBytesPerSecond = size_t{1} << 20;

class StderrEcho {
 public:
  using Clock = std::chrono::steady_clock;
  explicit StderrEcho(size_t bytes_per_second = kStderrEchoBytesPerSecond);
  StderrEcho(const StderrEcho&) = delete;
  StderrEcho& operator=(const StderrEcho&) = delete;
  // Prints the line (cut past kMaxTrafficLineBytes) when the budget allows.
  void line(std::string_view line, Clock::time_point now = Clock::now());
  // At the end of the stream: the count of lines not shown, if any.
  void finish();

 private:
  void tell_hidden();
  size_t rate_;
  double tokens_;
  Clock::time_point last_;
  uint64_t hidden_ = 0;
};

// Reads until end of stream or a read error.
void read_mcp_stderr(StderrReaderContext ctx);

// Starts read_mcp_stderr on a detached thread.
void start_stderr_reader(StderrReaderContext ctx);

// One line (bytes, line feed and a carriage return before it removed): echo,
// discovery handling, and at most one log entry.
// `echo` null: the line is printed whatever its rate.
void handle_stderr_line(std::string_view raw, const StderrReaderContext& ctx, StderrEcho* echo = nullptr);

// The entry a "ZANDOR_LOG::" record makes, or nothing when its JSON does not
// read. `json_text` is what follows the marker.
std::optional<McpLogEntry> structured_log_entry(std::string_view json_text,
                                                const std::optional<std::string>& project_path);

}  // namespace quillory::mcp
