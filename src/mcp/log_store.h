// The log store shared by every stdio server's stderr reader and the two log
// commands, plus the classification of an ordinary stderr line. The store is
// locked per entry by readers and per copy/clear by the commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.h"
#include "common/locked.h"
#include "common/text.h"

namespace quillory::mcp {

struct McpLogEntry {
  std::string timestamp;
  std::string level;
  std::string message;
  std::optional<std::string> project_path;  // key left out when none

  ojson to_json() const;
};

// The newest `kCapacity` entries. Positions handed to pollers are absolute:
// entry k is the k-th ever appended (counting from the last clear's
// baseline), so a poller that passes back the next index it was given sees
// every later entry once even while old entries drop out at the front.
class LogStore {
 public:
  static constexpr size_t kCapacity = 1000;

  void append(McpLogEntry entry);
  // Entries at absolute positions >= since, and the next absolute position.
  std::pair<std::vector<McpLogEntry>, uint64_t> read_since(uint64_t since) const;
  // Empties the store. Positions continue from where they were, so a poller
  // restarting at 0 reads what arrives after the clear.
  void clear();

  size_t size() const { return entries_.size(); }
  const std::deque<McpLogEntry>& entries() const { return entries_; }

 private:
  std::deque<McpLogEntry> entries_;
  uint64_t removed_ = 0;  // entries that left the store, trimmed or cleared
};

using SharedLogStore = std::shared_ptr<Locked<LogStore>>;

// The entry a server's "notifications/message" makes: its level mapped onto
// the four ("warning" -> "warn", "error" and above -> "error", "notice" ->
// "info"), the message "logger: data" (data as text, or its JSON).
McpLogEntry notification_log_entry(const json& params, const std::optional<std::string>& project_path);

// Takes the store's lock for this one entry.
void store_log_entry(Locked<LogStore>& store, McpLogEntry entry);

// [entries from sinceIndex on, nextIndex]: the answer of "mcp_get_logs".
ojson mcp_get_logs(Locked<LogStore>& store, std::optional<uint64_t> since_index);
void mcp_clear_logs(Locked<LogStore>& store);

// "2026-12-14T16:03:09.042Z": UTC, milliseconds truncated; before 1970 gives
// the epoch.
std::string format_log_timestamp(std::chrono::system_clock::time_point t);

// Removes a leading level marker ("error:", "[WARN]", …, matched in case as
// listed) and trims; the text unchanged when none matches.
std::string strip_log_prefix(std::string_view text);

struct LineLevel {
  std::string level;  // "error", "warn", "info" or "debug"
  std::string message;
};

// Level and message of an ordinary (already trimmed) stderr line.
LineLevel classify_line(std::string_view trimmed);

// ASCII white space trimmed at both ends.
using quillory::trim_ascii;

}  // namespace quillory::mcp
