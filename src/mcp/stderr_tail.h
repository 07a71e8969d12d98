// The last lines a stdio server wrote to its standard error. A server that
// cannot start says why there (a missing module, a syntax error), so a
// failed exchange with a server that has gone names them. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace quillory::mcp {

class StderrTail {
 public:
  static constexpr size_t kMaxLines = 20;
  static constexpr size_t kMaxBytes = 4096;  // the lines and the line feeds between them

  // One line, valid UTF-8 without its line feed. A line longer than the
  // budget keeps its end, cut on a character.
  void add(std::string_view line);
  // The pipe has ended: nothing more will come.
  void end();
  // The kept lines, oldest first, joined by line feeds (empty when there are
  // none), after waiting up to `limit` for the pipe's end: a server's last
  // words reach us a moment after its output has closed.
  std::string text(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;
  bool ended_ = false;
};

// The heading that puts a server's last standard-error lines under an error
// text: "<error>\n" + kStderrHeading + "\n<lines>".
inline constexpr std::string_view kStderrHeading = "Server's standard error (last lines):";

// `error` with the tail's lines under it, or `error` alone when there are none.
std::string with_stderr_tail(std::string error, const std::string& tail);

}  // namespace quillory::mcp
