/*
 * Starts child processes with posix_spawn, tracks their exit and can collect their output. spawn
 * checks the texts, resolves the program, makes the pipes and returns a ChildProcess holding the
 * pid and our pipe ends. run_capture takes those ends, moves the streams through one poll loop so
 * that a full pipe does not stall the others, and then collects the exit status. reap_detached
 * instead drops the pipes and waits on a thread of its own. wait and try_wait store the status
 * once the child is reaped, and later calls answer from it.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/os_error.h"

extern char** environ;

namespace quillory {

namespace {

// Exit codes stay 0 to 255 and a death by signal becomes 128 plus its number, so SIGKILL (9) gives
// 137. An exit with code 137 looks the same; reap_detached reads the raw status to tell them
// apart.
int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// A close-on-exec pipe whose ends are both above 2, so dup2 onto 0..2 in the
// child never clobbers the other end when our own stdio is closed.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end, int& err) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    err = errno;
    return false;
  }
  for (int& fd : fds) {
    if (fd <= 2) {
      // F_DUPFD_CLOEXEC with 3 picks the lowest free descriptor from 3 up. fd is a reference into
      // fds, so after a failure on the second end the array still names the two that are open.
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (moved < 0) {
        err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
      }
      ::close(fd);
      fd = moved;
    }
  }
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

std::optional<std::string> env_lookup(const std::vector<std::string>& env, const std::string& key) {
  std::string prefix = key + "=";
  // The last entry wins, as getenv would see after putenv overrides.
  std::optional<std::string> found;
  for (const auto& kv : env)
    if (kv.compare(0, prefix.size(), prefix) == 0) found = kv.substr(prefix.size());
  return found;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // Noted before blocking, so the destructor can tell a SIGPIPE that was already waiting from one
  // raised while the guard stood.
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SigpipeGuard::~SigpipeGuard() {
  if (!was_pending_) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    struct timespec zero {};
    // The zero timeout takes a pending signal without waiting. It has to go before the old mask
    // returns, or it could be delivered then.
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      status_(std::exchange(o.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    status_ = std::exchange(o.status_, std::nullopt);
  }
  return *this;
}

bool ChildProcess::kill(int sig) {
  // Once the child is reaped, its pid may belong to an unrelated process, so no signal is sent.
  if (pid_ <= 0 || status_) return false;
  return ::kill(pid_, sig) == 0;
}

bool ChildProcess::kill_group(int sig) {
  // A group outlives its reaped leader, and its id is not reused while any
  // member lives, so this stays valid after the leader has been reaped.
  if (pid_ <= 0) return false;
  return ::kill(-pid_, sig) == 0;
}

std::optional<int> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = decode_status(st);
  } else if (r < 0 && errno == ECHILD) {
    // No such child is left to wait for, and its status is unknown; storing -1 lets loops on
    // try_wait end.
    status_ = -1;
  }
  return status_;
}

int ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  status_ = (r == pid_) ? decode_status(st) : -1;
  return *status_;
}

std::vector<std::string> environment_now() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> find_program(const std::string& name, const std::string& path_value) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  size_t start = 0;
  // The <= lets the last entry run and then ends the loop: for "/bin:/usr/bin" (13 characters)
  // start goes 0, 5, 14.
  while (start <= path_value.size()) {
    size_t end = path_value.find(':', start);
    if (end == std::string::npos) end = path_value.size();
    std::string dir = path_value.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Result<ChildProcess> spawn(const SpawnOptions& opt) {
  // A NUL inside a text would silently cut it short on its way to exec.
  auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  bool nul = has_nul(opt.program) || (opt.cwd && has_nul(*opt.cwd));
  for (const auto& a : opt.args) nul = nul || has_nul(a);
  if (opt.env)
    for (const auto& kv : *opt.env) nul = nul || has_nul(kv);
  if (nul) return Err("nul byte found in provided data");

  std::vector<std::string> env = opt.env ? *opt.env : environment_now();

  std::optional<std::string> child_path;
  if (opt.env) child_path = env_lookup(env, "PATH");
  if (!child_path) {
    const char* ours = std::getenv("PATH");
    child_path = ours ? ours : "/usr/local/bin:/usr/bin:/bin";
  }
  std::optional<std::string> resolved = find_program(opt.program, *child_path);
  if (!resolved) {
    // A '/' path that exists but is not executable reports the real reason.
    int e = ENOENT;
    if (opt.program.find('/') != std::string::npos && ::access(opt.program.c_str(), F_OK) == 0) e = EACCES;
    return Err(os_error_text(e));
  }

  ChildProcess child;
  // These are the child's ends, closed on our side when spawn returns. A write end kept open here
  // would stop our reads from ever reaching EOF.
  UniqueFd child_in, child_out, child_err;
  int perr = 0;
  if (opt.in == Stdio::Pipe && !make_pipe(child_in, child.in_, perr)) return Err(os_error_text(perr));
  if (opt.out == Stdio::Pipe && !make_pipe(child.out_, child_out, perr)) return Err(os_error_text(perr));
  if (opt.err == Stdio::Pipe && !make_pipe(child.err_, child_err, perr)) return Err(os_error_text(perr));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A dup2 copy lacks close-on-exec and so survives exec. Any other mode adds no action, and the
  // child inherits our descriptor.
  auto setup_stdio = [&](Stdio mode, int target, const UniqueFd& pipe_end, int null_flags) {
    if (mode == Stdio::Pipe) {
      posix_spawn_file_actions_adddup2(&fa, pipe_end.get(), target);
    } else if (mode == Stdio::Null) {
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", null_flags, 0);
    }
  };
  // Actions run in the child in the order added, so the pipe ends are copied onto 0 to 2 before
  // closefrom shuts everything from 3 up.
  setup_stdio(opt.in, 0, child_in, O_RDONLY);
  setup_stdio(opt.out, 1, child_out, O_WRONLY);
  setup_stdio(opt.err, 2, child_err, O_WRONLY);
  if (opt.cwd) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd->c_str());
  // Descriptors the program opened without O_CLOEXEC (libraries do) stay ours.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // SIGPIPE above all: we ignore it, and an ignored disposition survives exec.
  posix_spawnattr_setsigdefault(&attr, &all);
  // Blocked signals are inherited too: a spawn made under a SigpipeGuard would otherwise start the
  // child with SIGPIPE blocked.
  posix_spawnattr_setsigmask(&attr, &none);
  if (opt.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's pid, which is the id kill_group signals.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  // argv[0] is the name as given, while resolved is the file that runs. The pointers borrow from
  // opt and env, which must stay unchanged until posix_spawn returns.
  argv.push_back(const_cast<char*>(opt.program.c_str()));
  for (const auto& a : opt.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const auto& kv : env) envp.push_back(const_cast<char*>(kv.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, resolved->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Err(os_error_text(rc));
  child.pid_ = pid;
  return child;
}

void reap_detached(ChildProcess child) { reap_detached(std::move(child), nullptr); }

void reap_detached(ChildProcess child, std::function<void(ChildExit)> on_exit) {
  // Our pipe ends go now, so the child sees EOF on stdin while we wait.
  child.take_in();
  child.take_out();
  child.take_err();
  if (child.pid() <= 0 || child.reaped()) {
    // With no child to wait for, the callback gets a default ChildExit on the caller's thread. In
    // the normal case it runs on the waiting thread.
    if (on_exit) on_exit({});
    return;
  }
  std::thread([pid = child.pid(), on_exit = std::move(on_exit)]() {
    // By pid only; the raw status tells an exit from a signal.
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    ChildExit how;
    if (r == pid && WIFEXITED(st))
      how = {false, WEXITSTATUS(st)};
    else if (r == pid && WIFSIGNALED(st))
      how = {true, WTERMSIG(st)};
    if (on_exit) on_exit(how);
  }).detach();
}

Result<Captured> run_capture(const SpawnOptions& options, std::optional<std::string> stdin_text,
                             std::optional<std::chrono::milliseconds> timeout) {
  SpawnOptions opt = options;
  opt.out = Stdio::Pipe;
  opt.err = Stdio::Pipe;
  if (stdin_text) opt.in = Stdio::Pipe;
  auto spawned = spawn(opt);
  if (!spawned.ok()) return Err(spawned.error());
  ChildProcess child = std::move(spawned.value());

  UniqueFd in = child.take_in(), out = child.take_out(), err = child.take_err();
  // A blocking write of a long text would wait for the child to read, while the child may be
  // waiting for us to empty its output.
  if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  // Closing at once gives the child EOF; a zero-byte write would return 0 and leave in open, and
  // the loop would not end by itself.
  if (in && stdin_text && stdin_text->empty()) in.reset();

  Captured cap{0, {}, {}};
  auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
  // A child that stops reading then shows up as EPIPE from write, not as a signal that could end
  // us.
  SigpipeGuard guard;
  char buf[65536];
  // Ends when the streams close, not when the child exits: a grandchild that inherited stdout
  // keeps it running.
  while (out || err || in) {
    pollfd fds[3];
    int n = 0;
    int io = -1, oo = -1, eo = -1;
    if (in) {
      io = n;
      fds[n++] = {in.get(), POLLOUT, 0};
    }
    if (out) {
      oo = n;
      fds[n++] = {out.get(), POLLIN, 0};
    }
    if (err) {
      eo = n;
      fds[n++] = {err.get(), POLLIN, 0};
    }
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        if (opt.new_process_group)
          child.kill_group(SIGKILL);
        else
          child.kill(SIGKILL);
        child.wait();
        return Err("timed out after " + std::to_string(timeout->count()) + " ms");
      }
      // The cap keeps the cast within int; a longer wait simply comes round again with the time
      // recomputed.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    int pr = ::poll(fds, n, wait_ms);
    if (pr < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      child.kill(SIGKILL);
      child.wait();
      return Err(os_error_text(e));
    }
    auto drain = [&](int idx, UniqueFd& fd, std::string& into) {
      // POLLHUP can come with data still in the pipe, so it leads to a read too, and a read of 0
      // then marks the end. One read per poll keeps this blocking descriptor from stalling us.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t r = ::read(fd.get(), buf, sizeof buf);
      if (r > 0)
        into.append(buf, static_cast<size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        fd.reset();
    };
    drain(oo, out, cap.out);
    drain(eo, err, cap.err);
    if (io >= 0 && (fds[io].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in.get(), stdin_text->data() + written, stdin_text->size() - written);
      if (w > 0) {
        written += static_cast<size_t>(w);
        // Partial writes are normal: if 65536 of 100000 bytes fit, 34464 wait for later rounds.
        // Closing after the last byte gives the child EOF.
        if (written == stdin_text->size()) in.reset();
      } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
        in.reset();  // the child closed its stdin: the rest is not wanted
      }
    }
  }
  if (deadline) {
    // Streams closed; the child may still linger before exiting.
    while (!child.try_wait()) {
      if (std::chrono::steady_clock::now() >= *deadline) {
        if (opt.new_process_group)
          child.kill_group(SIGKILL);
        else
          child.kill(SIGKILL);
        child.wait();
        return Err("timed out after " + std::to_string(timeout->count()) + " ms");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // try_wait answers from the stored status, so it is not empty here.
    cap.status = *child.try_wait();
  } else {
    cap.status = child.wait();
  }
  return cap;
}

}  // namespace quillory
