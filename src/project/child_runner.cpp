/*
 * Runs a child process and turns its output into lines while it is still running. run_streaming
 * polls stdout, stderr and, when there is text to send, stdin from one thread. Each output pipe
 * has its own LineSplitter, so half lines of the two never mix. Complete lines go straight to the
 * sink, and cli_output_sink builds one that turns them into page events. The child is waited for
 * only after its pipes are closed.
 */
#include "project/child_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "common/json_util.h"
#include "project/cli_events.h"

namespace quillory::project {

// With "ab\r\ncd" as input, "ab" is delivered and "cd" stays in pending_ until the next call or
// finish().
void LineSplitter::feed(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      pending_.append(bytes.substr(start));
      return;
    }
    pending_.append(bytes.substr(start, nl - start));
    std::string line = std::move(pending_);
    pending_.clear();
    deliver(std::move(line));
    start = nl + 1;
  }
}

void LineSplitter::finish() {
  if (pending_.empty()) return;
  std::string line = std::move(pending_);
  pending_.clear();
  deliver(std::move(line));
}

void LineSplitter::deliver(std::string line) {
  // Both tests run on the joined line, because a read may end between "\r" and "\n" or inside a
  // multi-byte character.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!is_valid_utf8(line)) return;
  on_line_(line);
}

namespace {

// A write to a child that has closed its stdin must give EPIPE, not kill us
// when the signal is not ignored: block SIGPIPE for the write and consume a
// signal it raised.
ssize_t write_no_sigpipe(int fd, const char* data, size_t len) {
  sigset_t set, old, pending;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE already pending before the write was not raised by it, so it is left pending.
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  ssize_t w = ::write(fd, data, len);
  int saved = errno;
  if (!was_pending) {
    struct timespec zero {};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The loop above ends with a failed sigtimedwait, which sets errno to EAGAIN; run_streaming
  // would take that for a full pipe and retry after EPIPE.
  errno = saved;
  return w;
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

Result<int> run_streaming(SpawnOptions spawn_opts, const LineSink& sink, const StreamOptions& opts) {
  spawn_opts.out = Stdio::Pipe;
  spawn_opts.err = Stdio::Pipe;
  if (opts.stdin_text) spawn_opts.in = Stdio::Pipe;
  auto started = spawn(spawn_opts);
  if (!started.ok()) return Result<int>::err(started.error());
  ChildProcess child = std::move(started.value());

  UniqueFd in = child.take_in();
  UniqueFd out = child.take_out();
  UniqueFd err = child.take_err();
  std::string to_write = opts.stdin_text.value_or("");
  size_t written = 0;
  if (in) {
    set_nonblocking(in.get());
    // With nothing to send, closing at once gives the child end of file.
    if (to_write.empty()) in.reset();
  }

  LineSplitter out_lines([&](const std::string& l) { sink(OutStream::Stdout, l); });
  LineSplitter err_lines([&](const std::string& l) { sink(OutStream::Stderr, l); });

  char buf[65536];
  while (out || err || in) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out) {
      out_i = n;
      fds[n++] = {out.get(), POLLIN, 0};
    }
    if (err) {
      err_i = n;
      fds[n++] = {err.get(), POLLIN, 0};
    }
    if (in) {
      in_i = n;
      fds[n++] = {in.get(), POLLOUT, 0};
    }
    int r = ::poll(fds, n, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, UniqueFd& fd, LineSplitter& split) {
      // Any event leads to a read: after a hang-up the bytes left in the pipe come first, then 0
      // for end of file.
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        split.feed(std::string_view(buf, static_cast<size_t>(got)));
      } else if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
      } else {
        // End of file, or a read error: either way this stream is done.
        split.finish();
        fd.reset();
      }
    };
    drain(out_i, out, out_lines);
    drain(err_i, err, err_lines);
    if (in_i >= 0 && fds[in_i].revents != 0) {
      if (fds[in_i].revents & (POLLERR | POLLHUP)) {
        in.reset();
      } else {
        ssize_t w = write_no_sigpipe(in.get(), to_write.data() + written, to_write.size() - written);
        // A pipe may take only part: of 100000 bytes, a write of 65536 leaves 34464 for the next
        // round.
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= to_write.size()) in.reset();
      }
    }
  }
  if (out) out_lines.finish();
  if (err) err_lines.finish();
  // Closed before the wait, so a child that is still writing meets a broken pipe instead of
  // blocking on a full one.
  out.reset();
  err.reset();
  in.reset();
  return child.wait();
}

LineSink cli_output_sink(AppHandle handle, bool warn_first) {
  return [handle = std::move(handle), warn_first](OutStream s, const std::string& line) {
    if (s == OutStream::Stdout) {
      emit_cli_line(handle, line, "stdout");
    } else {
      emit_cli_line(handle, line, warn_first ? install_stderr_stream_type(line) : stderr_stream_type(line));
    }
  };
}

}  // namespace quillory::project
