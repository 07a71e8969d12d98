/*
 * Keeps a bounded tail of lines that one thread can fill while others wait for its end and copy it
 * out, all under one mutex; a new line pushes out the oldest ones.
 */
#include "mcp/stderr_tail.h"

namespace quillory::mcp {

namespace {
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void StderrTail::add(std::string_view line) {
  if (line.size() > kMaxBytes) {
    size_t from = line.size() - kMaxBytes;
    while (from < line.size() && continuation(line[from])) ++from;
    line.remove_prefix(from);
  }
  std::lock_guard<std::mutex> g(m_);
  lines_.emplace_back(line);
  bytes_ += line.size() + (lines_.size() > 1 ? 1 : 0);
  // Each line after the first also counts one line feed: lines of 3 and 4 bytes make 8, and
  // dropping the first takes off 4, leaving 4. The newest line already fits the budget, so it
  // stays.
  while (lines_.size() > kMaxLines || bytes_ > kMaxBytes) {
    bytes_ -= lines_.front().size() + (lines_.size() > 1 ? 1 : 0);
    lines_.pop_front();
  }
}

void StderrTail::end() {
  {
    std::lock_guard<std::mutex> g(m_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::string StderrTail::text(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait_for(g, limit, [&] { return ended_; });
  std::string out;
  out.reserve(bytes_);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '\n';
    out += lines_[i];
  }
  return out;
}

std::string with_stderr_tail(std::string error, const std::string& tail) {
  if (tail.empty()) return error;
  error += '\n';
  error += kStderrHeading;
  error += '\n';
  error += tail;
  return error;
}

}  // namespace quillory::mcp
