// The one way this program starts child processes: posix_spawn without a
// shell, the program looked up in the child's own PATH, signals reset to
// default in the child, and every descriptor but 0..2 closed in it.
// Any thread may spawn; a ChildProcess has one owner at a time.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace quillory {

enum class Stdio { Inherit, Null, Pipe };

struct SpawnOptions {
  std::string program{};            // no '/': looked up in the CHILD's PATH (env below, else ours)
  std::vector<std::string> args{};  // argv[1..]
  std::optional<std::string> cwd{};
  std::optional<std::vector<std::string>> env{};  // whole environment as "K=V"; nullopt = inherit ours
  Stdio in = Stdio::Inherit, out = Stdio::Inherit, err = Stdio::Inherit;
  bool new_process_group = false;  // the child leads a new process group
};

// Move-only. The destructor closes our pipe ends only: it never kills and
// never waits, so an owner that lets go of a running child must reap it
// some other way (see reap_detached).
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() = default;

  pid_t pid() const { return pid_; }
  int in_fd() const { return in_.get(); }
  int out_fd() const { return out_.get(); }
  int err_fd() const { return err_.get(); }
  UniqueFd take_in() { return std::move(in_); }
  UniqueFd take_out() { return std::move(out_); }
  UniqueFd take_err() { return std::move(err_); }

  // Signals the process alone; false once it has been reaped (its pid may
  // belong to someone else by then) or when kill(2) fails.
  bool kill(int sig);
  // Signals its whole process group (only meaningful with new_process_group).
  bool kill_group(int sig);
  // Exit code once exited (128+signal when killed by a signal); reaps it.
  std::optional<int> try_wait();
  // Blocks until exit; reaps by pid only. -1 when the pid is not our child.
  int wait();
  bool reaped() const { return status_.has_value(); }

 private:
  friend Result<ChildProcess> spawn(const struct SpawnOptions&);
  pid_t pid_ = -1;
  UniqueFd in_, out_, err_;
  std::optional<int> status_;
};

// Error text: "{description} (os error {n})", e.g. a program that is not found
// gives "No such file or directory (os error 2)"; a text holding a NUL byte is
// refused with "nul byte found in provided data".
Result<ChildProcess> spawn(const SpawnOptions&);

// Hands a child we no longer care about to a detached thread that waits for
// it, so it never lingers as a zombie. Pipe ends still held are closed.
void reap_detached(ChildProcess child);

// How a reaped child ended: its exit status, or the signal that ended it.
struct ChildExit {
  bool signaled = false;
  int code = -1;  // exit status, or the signal number when `signaled`; -1 when unknown
};

// As reap_detached, then tells `on_exit` on the waiter thread how the child ended.
void reap_detached(ChildProcess child, std::function<void(ChildExit)> on_exit);

struct Captured {
  int status;  // exit code, 128+signal when killed by a signal
  std::string out;
  std::string err;
};

// Runs to completion reading stdout and stderr at the same time (poll) so large
// output cannot deadlock; optional stdin text (stdin is closed once written);
// optional timeout that kills the child (its group when it has one) and reports
// "timed out after {n} ms".
Result<Captured> run_capture(const SpawnOptions&, std::optional<std::string> stdin_text = std::nullopt,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Blocks SIGPIPE on this thread while writing to a child's stdin, so a child
// that exits early gives EPIPE instead of killing a program that has not
// ignored the signal; a SIGPIPE raised meanwhile is consumed before unblocking.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

// Our environ as "K=V".
std::vector<std::string> environment_now();

// First executable regular file called `name` in the ':'-separated path_value;
// a name holding '/' is returned as it is when it names an executable file.
std::optional<std::string> find_program(const std::string& name, const std::string& path_value);

}  // namespace quillory
