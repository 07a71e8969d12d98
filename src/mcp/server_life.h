// What is known about a stdio server's process and pipes, and the one place
// that signals and reaps it. Shared by the connection, its description, the
// waiter thread and the ending sequence, so any of them may outlive the
// others. Any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/process.h"
#include "mcp/stderr_tail.h"

namespace quillory::mcp {

class ServerLife {
 public:
  ServerLife() = default;
  explicit ServerLife(pid_t pid) : pid_(pid) {}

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
  // Sends `sig` to the process unless it has been reaped. The waiter reaps
  // only under the same lock, so the pid cannot belong to anyone else here.
  bool signal(int sig);

  // Waits for the process on a detached thread: learns of the exit without
  // reaping, then reaps under the lock and tells `on_exit` (may be empty).
  static void watch(const std::shared_ptr<ServerLife>& life, std::function<void(ChildExit)> on_exit);

  // The server's last standard-error lines, filled by its reader.
  const std::shared_ptr<StderrTail>& stderr_tail() const { return stderr_tail_; }

 private:
  const std::shared_ptr<StderrTail> stderr_tail_ = std::make_shared<StderrTail>();
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  pid_t pid_ = -1;
  bool pipes_ended_ = false;
  bool reaped_ = false;
  std::optional<std::string> exit_text_;
};

// "MCP server process exited (exit status N)" / "(killed by signal N)".
std::string process_exit_text(ChildExit how);

// Ending a server whose input has just been closed: SIGTERM when it is still
// running after `term_after`, SIGKILL `kill_after` later. Runs on a detached
// thread; `what` names the server in the diagnostic lines.
inline constexpr std::chrono::milliseconds kTermAfter{2000};
inline constexpr std::chrono::milliseconds kKillAfter{3000};
void end_server_in_background(std::shared_ptr<ServerLife> life, std::string what,
                              std::chrono::milliseconds term_after = kTermAfter,
                              std::chrono::milliseconds kill_after = kKillAfter);

}  // namespace quillory::mcp
