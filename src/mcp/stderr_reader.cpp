/*
 * Turns a child's standard error into echoed output, OAuth discovery handling, a short tail and
 * log entries. The read loop splits the pipe's bytes into lines and passes each to
 * handle_stderr_line, which echoes it under a byte budget, then treats it as a discovery block, a
 * structured record or a plain line. The echo's state belongs to the reading thread, so it takes
 * no lock. At the end, an unfinished line is handled before the tail is told that nothing more
 * will come.
 */
#include "mcp/stderr_reader.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/diag.h"
#include "common/json_util.h"

namespace quillory::mcp {

namespace {
constexpr std::string_view kPrefix = "[MCP STDERR] ";
DiscoverySink sink_of(const StderrReaderContext& ctx) { return {ctx.discoveries, ctx.project_path, ctx.app}; }
}  // namespace

// Readable JSON of another shape still makes an entry: `[1]` gives level "info" with an empty
// timestamp and message, and a field that is not a string falls back the same way.
std::optional<McpLogEntry> structured_log_entry(std::string_view json_text,
                                                const std::optional<std::string>& project_path) {
  auto parsed = parse_outside_json(json_text);
  if (!parsed.ok()) return std::nullopt;
  const json& value = parsed.value();
  auto text_of = [&](const char* key, const char* fallback) -> std::string {
    if (value.is_object()) {
      auto it = value.find(key);
      if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
    return fallback;
  };
  McpLogEntry e;
  e.timestamp = text_of("timestamp", "");
  e.level = text_of("level", "info");
  e.message = text_of("message", "");
  e.project_path = project_path;
  return e;
}

StderrEcho::StderrEcho(size_t bytes_per_second)
    : rate_(bytes_per_second), tokens_(static_cast<double>(bytes_per_second)), last_(Clock::now()) {}

// A token bucket: at 1000 bytes a second, an empty bucket holds 500 tokens after half a second, so
// a line costing 400 is shown and leaves 100, while one costing 600 is counted as hidden. The cap
// keeps a long quiet spell from saving up more than one second's worth.
void StderrEcho::line(std::string_view line, Clock::time_point now) {
  if (now > last_) {
    tokens_ += std::chrono::duration<double>(now - last_).count() * static_cast<double>(rate_);
    if (tokens_ > static_cast<double>(rate_)) tokens_ = static_cast<double>(rate_);
    last_ = now;
  }
  const double cost = static_cast<double>(traffic_line_cost(kPrefix, line.size()));
  if (cost > tokens_) {
    ++hidden_;
    return;
  }
  tokens_ -= cost;
  // The count goes out before the line, so it stands where the gap was.
  tell_hidden();
  print_traffic_line(kPrefix, line);
}

void StderrEcho::finish() { tell_hidden(); }

void StderrEcho::tell_hidden() {
  if (!hidden_) return;
  print_line(std::string(kPrefix) + "... " + std::to_string(hidden_) + (hidden_ == 1 ? " line" : " lines") +
             " not shown");
  hidden_ = 0;
}

void handle_stderr_line(std::string_view raw, const StderrReaderContext& ctx, StderrEcho* echo) {
  std::string line = lossy_utf8(raw);
  std::string_view trimmed = trim_ascii(line);
  if (trimmed.empty()) return;
  if (echo)
    echo->line(line);
  else
    print_traffic_line(kPrefix, line);

  std::optional<McpLogEntry> entry;
  if (trimmed.find(kOAuthOpenMarker) != std::string_view::npos) {
    handle_discovery_block(trimmed, sink_of(ctx));
    return;  // a discovery block is never a log entry
  }
  if (ctx.tail) ctx.tail->add(line);
  if (std::string_view(line).substr(0, kStructuredLogMarker.size()) == kStructuredLogMarker) {
    entry = structured_log_entry(std::string_view(line).substr(kStructuredLogMarker.size()), ctx.project_path);
    if (!entry) return;
    handle_announcement(entry->message, sink_of(ctx));
  } else {
    LineLevel c = classify_line(trimmed);
    entry = McpLogEntry{format_log_timestamp(std::chrono::system_clock::now()), std::move(c.level),
                        std::move(c.message), ctx.project_path};
  }
  if (ctx.logs) store_log_entry(*ctx.logs, std::move(*entry));
}

void read_mcp_stderr(StderrReaderContext ctx) {
  std::string pending;
  char buf[4096];
  StderrEcho echo;
  auto emit_line = [&](std::string_view l) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    handle_stderr_line(l, ctx, &echo);
  };
  while (true) {
    ssize_t n = ::read(ctx.pipe.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Only the new bytes are searched, so a line spanning many reads costs
    // no more than its length.
    size_t start = 0, scan = pending.size();
    pending.append(buf, static_cast<size_t>(n));
    // With "ab" pending and "c\nd" read, the search starts at 2, finds the line feed at 3 and
    // emits "abc"; the erase then removes 4 bytes and leaves "d" for the next read.
    for (size_t nl; (nl = pending.find('\n', scan)) != std::string::npos; start = scan = nl + 1)
      emit_line(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) emit_line(pending);
  echo.finish();
  if (ctx.tail) ctx.tail->end();
}

void start_stderr_reader(StderrReaderContext ctx) {
  std::thread([c = std::move(ctx)]() mutable { read_mcp_stderr(std::move(c)); }).detach();
}

}  // namespace quillory::mcp
