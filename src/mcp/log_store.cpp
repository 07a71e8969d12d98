/*
 * Keeps recent log entries in a bounded queue and hands them to pollers by absolute position.
 * Entries go in through store_log_entry and come out through mcp_get_logs, whose second element is
 * the position to ask for next time. LogStore takes no lock itself, so shared use goes through the
 * Locked wrapper. notification_log_entry builds a complete, stamped entry from a structured
 * message, while classify_line gives only the level and text of a plain line.
 */
#include "mcp/log_store.h"

#include <ctime>

#include "common/text.h"

namespace quillory::mcp {

ojson McpLogEntry::to_json() const {
  ojson o = ojson::object();
  o["timestamp"] = timestamp;
  o["level"] = level;
  o["message"] = message;
  if (project_path) o["project_path"] = *project_path;
  return o;
}

void LogStore::append(McpLogEntry entry) {
  entries_.push_back(std::move(entry));
  // Each entry dropped from the front must be counted in removed_, or the positions pollers hold
  // would shift.
  while (entries_.size() > kCapacity) {
    entries_.pop_front();
    ++removed_;
  }
}

std::pair<std::vector<McpLogEntry>, uint64_t> LogStore::read_since(uint64_t since) const {
  // With removed_ at 200 and 1000 entries held, next is 1200. A poller at 1150 starts at offset
  // 950 and gets 50 entries; one at 100 starts at offset 0 and gets all 1000, having missed
  // positions 100 to 199. A position at or past the end gives an empty list.
  uint64_t next = removed_ + entries_.size();
  uint64_t start = since > removed_ ? since - removed_ : 0;
  std::vector<McpLogEntry> out;
  if (start < entries_.size()) out.assign(entries_.begin() + static_cast<std::ptrdiff_t>(start), entries_.end());
  return {std::move(out), next};
}

void LogStore::clear() {
  // The size has to be added before the queue is emptied, as it is 0 afterwards.
  removed_ += entries_.size();
  entries_.clear();
}

void store_log_entry(Locked<LogStore>& store, McpLogEntry entry) { store.lock()->append(std::move(entry)); }

McpLogEntry notification_log_entry(const json& params, const std::optional<std::string>& project_path) {
  // Stays "info" for a missing, non-text or unlisted level, "notice" among them.
  std::string level = "info";
  if (auto l = params.find("level"); l != params.end() && l->is_string()) {
    const std::string& given = l->get_ref<const std::string&>();
    if (given == "debug") level = "debug";
    if (given == "warning") level = "warn";
    if (given == "error" || given == "critical" || given == "alert" || given == "emergency") level = "error";
  }
  std::string data;
  if (auto d = params.find("data"); d != params.end()) data = d->is_string() ? d->get<std::string>() : dump_safe(*d);
  std::string message = data;
  if (auto logger = params.find("logger"); logger != params.end() && logger->is_string())
    message = logger->get<std::string>() + ": " + data;
  return {format_log_timestamp(std::chrono::system_clock::now()), std::move(level), std::move(message), project_path};
}

ojson mcp_get_logs(Locked<LogStore>& store, std::optional<uint64_t> since_index) {
  // The lock lasts for this statement only. read_since returns copies, so the JSON below is built
  // without holding up writers.
  auto [entries, next] = store.lock()->read_since(since_index.value_or(0));
  ojson list = ojson::array();
  for (const auto& e : entries) list.push_back(e.to_json());
  ojson out = ojson::array();
  out.push_back(std::move(list));
  out.push_back(next);
  return out;
}

void mcp_clear_logs(Locked<LogStore>& store) { store.lock()->clear(); }

std::string format_log_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  int64_t ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  if (ns < 0) ns = 0;
  time_t secs = static_cast<time_t>(ns / 1000000000);
  int ms = static_cast<int>((ns % 1000000000) / 1000000);
  struct tm tm {};
  // gmtime_r fills the caller's own struct, so threads stamping entries at once share no static
  // buffer.
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string strip_log_prefix(std::string_view text) {
  static constexpr std::string_view kMarkers[] = {
      "error:",    "Error:",    "ERROR:",    "[error]",  "[Error]",  "[ERROR]",  "err:",    "Err:",    "ERR:",
      "warn:",     "Warn:",     "WARN:",     "warning:", "Warning:", "WARNING:", "[warn]",  "[Warn]",  "[WARN]",
      "[warning]", "[Warning]", "[WARNING]", "debug:",   "Debug:",   "DEBUG:",   "[debug]", "[Debug]", "[DEBUG]",
      "info:",     "Info:",     "INFO:",     "[info]",   "[Info]",   "[INFO]"};
  // At most one marker is removed: "ERROR: warn: x" becomes "warn: x".
  for (auto m : kMarkers) {
    if (starts_with(text, m)) return std::string(trim_ascii(text.substr(m.size())));
  }
  return std::string(text);
}

LineLevel classify_line(std::string_view trimmed) {
  struct Prefix {
    std::string_view marker;
    const char* level;
  };
  static constexpr Prefix kPrefixes[] = {
      {"error:", "error"},  {"[error]", "error"}, {"err:", "error"},     {"warn:", "warn"},
      {"[warn]", "warn"},   {"warning:", "warn"}, {"[warning]", "warn"}, {"debug:", "debug"},
      {"[debug]", "debug"}, {"info:", "info"},    {"[info]", "info"},
  };
  std::string lowered = ascii_lower(trimmed);
  // A leading marker outranks the word searches below, so "info: 2 failed" stays "info". Matching
  // uses the lowered copy, while strip_log_prefix knows only the listed spellings: "eRRor: x" gets
  // level "error" but keeps its whole text.
  for (const auto& p : kPrefixes) {
    if (starts_with(lowered, p.marker)) return {p.level, strip_log_prefix(trimmed)};
  }
  std::string message(trimmed);
  // Error words are tried before warning words, so "deprecated call failed" is an error. These are
  // substring matches, and the message keeps its full text.
  if (contains_any(lowered, {"error", "exception", "failed", "cannot", "unable to", "fatal"}))
    return {"error", message};
  if (contains_any(lowered, {"warning", "deprecated", "caution"})) return {"warn", message};
  // Tested on the original text, not the lowered copy: "at main.js:3" is an error, "At startup" is
  // not.
  if (starts_with(trimmed, "at ")) return {"error", message};
  if (lowered.find("stack trace") != std::string::npos) return {"error", message};
  return {"info", message};
}

}  // namespace quillory::mcp
