// What is known about a stdio server's process and pipes. Shared by the
// connection, its description and the waiter thread that reaps the child,
// so any of them may outlive the others. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "common/process.h"

namespace quillory::mcp {

class ServerLife {
 public:
  // The waiter reaped the process.
  void process_ended(ChildExit how);
  // An exchange met the end of the server's pipes (its output ended, or its input is broken).
  void pipes_ended();
  // Neither has happened.
  bool alive() const;
  // "MCP server process exited (exit status 3)" or "... (killed by signal 9)" once reaped.
  std::optional<std::string> exit_text() const;
  // The same, waiting up to `limit` for the waiter: the pipes close a moment before the reap.
  std::optional<std::string> wait_exit_text(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool pipes_ended_ = false;
  std::optional<std::string> exit_text_;
};

// "MCP server process exited (exit status N)" / "(killed by signal N)".
std::string process_exit_text(ChildExit how);

}  // namespace quillory::mcp
