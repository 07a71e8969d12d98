// The reader of one stdio server's standard error. It runs on a thread of
// its own, started by connect and never joined: it ends when the pipe ends.
// It touches only the log store and the discovery map (never both at once)
// and emits the discovery event without waiting for the main loop.
#pragma once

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

// Reads until end of stream or a read error.
void read_mcp_stderr(StderrReaderContext ctx);

// Starts read_mcp_stderr on a detached thread.
void start_stderr_reader(StderrReaderContext ctx);

// One line (bytes, line feed and a carriage return before it removed): echo,
// discovery handling, and at most one log entry.
void handle_stderr_line(std::string_view raw, const StderrReaderContext& ctx);

// The entry a "ZANDOR_LOG::" record makes, or nothing when its JSON does not
// read. `json_text` is what follows the marker.
std::optional<McpLogEntry> structured_log_entry(std::string_view json_text,
                                                const std::optional<std::string>& project_path);

}  // namespace quillory::mcp
