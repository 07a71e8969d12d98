/*
 * Records how a stdio server process ends and drives its shutdown. watch starts a detached thread
 * that blocks until the process exits, reaps it and publishes the exit text, which wakes callers
 * of wait_exit_text. end_server_in_background uses those waits to step from SIGTERM to SIGKILL.
 * signal holds the same mutex as the reap, so no signal is sent after it.
 */
#include "mcp/server_life.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "common/diag.h"

namespace quillory::mcp {

std::string process_exit_text(ChildExit how) {
  std::string why = how.code < 0   ? "exit status unknown"
                    : how.signaled ? "killed by signal " + std::to_string(how.code)
                                   : "exit status " + std::to_string(how.code);
  return "MCP server process exited (" + why + ")";
}

void ServerLife::process_ended(ChildExit how) {
  {
    std::lock_guard<std::mutex> g(m_);
    exit_text_ = process_exit_text(how);
  }
  cv_.notify_all();
}

// Wakes nobody: wait_exit_text waits for the exit text alone, which this does not set.
void ServerLife::pipes_ended() {
  std::lock_guard<std::mutex> g(m_);
  pipes_ended_ = true;
}

bool ServerLife::alive() const {
  std::lock_guard<std::mutex> g(m_);
  return !pipes_ended_ && !exit_text_;
}

std::optional<std::string> ServerLife::exit_text() const {
  std::lock_guard<std::mutex> g(m_);
  return exit_text_;
}

std::optional<std::string> ServerLife::wait_exit_text(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait_for(g, limit, [&] { return exit_text_.has_value(); });
  return exit_text_;
}

bool ServerLife::signal(int sig) {
  std::lock_guard<std::mutex> g(m_);
  if (reaped_ || pid_ <= 0) return false;
  return ::kill(pid_, sig) == 0;
}

void ServerLife::watch(const std::shared_ptr<ServerLife>& life, std::function<void(ChildExit)> on_exit) {
  std::thread([life, on_exit = std::move(on_exit)]() {
    const pid_t pid = life->pid_;
    siginfo_t info{};
    int r;
    do {
      // WNOWAIT leaves the exited child unreaped, so its pid stays taken. The long block happens
      // without the lock, so signal can still send meanwhile.
      r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    ChildExit how;
    {
      std::lock_guard<std::mutex> g(life->m_);
      int st = 0;
      pid_t w;
      do {
        w = ::waitpid(pid, &st, 0);
      } while (w < 0 && errno == EINTR);
      if (w == pid && WIFEXITED(st))
        how = {false, WEXITSTATUS(st)};
      else if (w == pid && WIFSIGNALED(st))
        how = {true, WTERMSIG(st)};
      life->reaped_ = true;
      life->exit_text_ = process_exit_text(how);
    }
    life->cv_.notify_all();
    // Called with the lock released, so the callback may use `life` without deadlocking.
    if (on_exit) on_exit(how);
  }).detach();
}

void end_server_in_background(std::shared_ptr<ServerLife> life, std::string what, std::chrono::milliseconds term_after,
                              std::chrono::milliseconds kill_after) {
  // With the default limits SIGTERM goes out 2 s after the call and SIGKILL at 5 s, unless the
  // exit text appears first.
  std::thread([life = std::move(life), what = std::move(what), term_after, kill_after]() {
    if (life->wait_exit_text(term_after)) return;
    if (life->signal(SIGTERM)) print_line("[MCP] Sent SIGTERM to STDIO server " + what);
    if (life->wait_exit_text(kill_after)) return;
    if (life->signal(SIGKILL)) print_line("[MCP] Sent SIGKILL to STDIO server " + what);
  }).detach();
}

}  // namespace quillory::mcp
