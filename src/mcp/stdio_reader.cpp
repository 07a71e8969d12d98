// A stdio connection's reader thread and the requests waiting on it: lines
// from the server are read as they come, answers go to the request waiting
// for their id, and a request that hears nothing gives up at its deadline.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/diag.h"
#include "common/os_error.h"
#include "common/text.h"
#include "mcp/jsonrpc.h"
#include "mcp/message_limit.h"
#include "mcp/sse_parser.h"
#include "mcp/stdio_connection.h"
#include "mcp/stdio_connection_internal.h"

namespace quillory::mcp {

using stdio_internal::Clock;
using stdio_internal::kExitGrace;

namespace {

// Answers to the server's own requests are dropped rather than queued past
// this, so a server that asks without reading cannot grow our memory.
constexpr size_t kMaxQueuedReplies = 1 << 20;

}  // namespace

struct StdioConnection::Waiter {
  json id;
  uint64_t since = 0;  // lines read before it was registered
  std::optional<Result<ojson>> outcome;
};

void StdioConnection::start_reader(ReaderContext ctx) {
  std::thread([self = shared_from_this(), ctx = std::move(ctx)] { self->reader_loop(ctx); }).detach();
}

void StdioConnection::fail_all(const std::string& text, const std::string& cause) {
  {
    std::lock_guard<std::mutex> g(wait_m_);
    reader_done_ = true;
    ended_text_ = text;
    // After a disconnect the server's end is our own doing: its waiters leave
    // with the disconnect's text, not the exit it caused.
    for (Waiter* w : waiters_)
      if (!w->outcome && !shut_) {
        auto fault = unread_fault_for(*w);
        w->outcome = Result<ojson>::err(fault ? *fault + cause : text);
      }
  }
  wait_cv_.notify_all();
}

std::optional<std::string> StdioConnection::unread_fault_for(const Waiter& w) const {
  if (last_unread_ && last_unread_->first > w.since) return last_unread_->second;
  return std::nullopt;
}

void StdioConnection::unreadable_line(std::string_view text, std::string fault) {
  {
    std::lock_guard<std::mutex> g(wait_m_);
    ++lines_read_;
    last_unread_.reset();
    // A garbled answer that names its request ends it at once; any other
    // line (a banner, a log line) is the server's own output and passed over.
    for (Waiter* w : waiters_)
      if (!w->outcome && text_names_id(text, w->id)) {
        w->outcome = Result<ojson>::err(std::move(fault));
        wait_cv_.notify_all();
        return;
      }
    last_unread_.emplace(lines_read_, std::move(fault));
  }
}

void StdioConnection::answer_server_request(const json& id, const std::string& method) {
  std::string text = dump_safe(server_request_reply(id, method));
  {
    std::lock_guard<std::mutex> g(out_m_);
    if (queue_.size() > kMaxQueuedReplies) return;
  }
  print_traffic_line("[MCP TX] ", text);
  (void)enqueue(text + "\n");
}

void StdioConnection::handle_line(std::string_view raw, const ReaderContext& ctx) {
  // Valid UTF-8 (the usual case) is read where it lies; anything else is mended once.
  std::string mended;
  std::string_view text = raw;
  if (!is_valid_utf8(text)) {
    mended = lossy_utf8(text);
    text = mended;
  }
  std::string_view trimmed = trim_ascii(text);
  print_traffic_line("[MCP RX] ", trimmed);
  if (raw.size() > kMaxServerMessageBytes + 1) {
    unreadable_line(trimmed, message_too_large_text());
    return;
  }

  auto msg = read_response(trimmed);
  if (!msg.ok()) {
    unreadable_line(trimmed, "Failed to parse response " + quoted_excerpt(trimmed) + ": " + msg.error());
    return;
  }
  {
    std::lock_guard<std::mutex> g(wait_m_);
    ++lines_read_;
    last_unread_.reset();
  }
  JsonRpcResponse& m = msg.value();
  if (m.method) {
    if (m.id) {
      answer_server_request(*m.id, *m.method);
    } else if (*m.method == "notifications/message" && ctx.logs) {
      const json params = m.params && m.params->is_object() ? *m.params : json::object();
      store_log_entry(*ctx.logs, notification_log_entry(params, ctx.project_path));
    }
    return;  // other notifications are passed over
  }
  if (!m.id) return;
  std::lock_guard<std::mutex> g(wait_m_);
  for (Waiter* w : waiters_)
    if (!w->outcome && ids_equal(w->id, *m.id)) {
      w->outcome = write_back(m);
      wait_cv_.notify_all();
      return;
    }
  // A late answer to a request that gave up, or one nobody asked for: passed over.
}

void StdioConnection::LongLine::start(std::string_view pending) {
  active = true;
  head.assign(pending.substr(0, kMaxTrafficLineBytes));
  total = 0;
  tail.clear();
  more(pending);
}

void StdioConnection::LongLine::more(std::string_view bytes) {
  total += bytes.size();
  tail.append(bytes.substr(bytes.size() > kTailBytes ? bytes.size() - kTailBytes : 0));
  if (tail.size() > kTailBytes) tail.erase(0, tail.size() - kTailBytes);
}

void StdioConnection::end_long_line(LongLine& l) {
  l.active = false;
  std::string shown = lossy_utf8(cut_at_char_boundary(l.head, kMaxTrafficLineBytes));
  size_t size = l.total;  // the line's own bytes, as a whole line's RX text has them
  while (size > 0 && !l.tail.empty() && (l.tail.back() == '\n' || l.tail.back() == '\r')) {
    l.tail.pop_back();
    --size;
  }
  print_line("[MCP RX] ", shown + "... (" + std::to_string(size) + " bytes)");
  // Its id, if any, is near one end: ours write it first, the SDK's last.
  unreadable_line(l.head + l.tail, message_too_large_text());
  l.head.clear();
  l.head.shrink_to_fit();
  l.tail.clear();
}

void StdioConnection::take_lines(LineBuffer& buf, LongLine& long_line, const ReaderContext& ctx) {
  if (long_line.active) {
    auto end = buf.next_line();
    if (!end) {
      long_line.more(buf.pending());
      buf.drop_pending();
      return;
    }
    long_line.more(*end);
    end_long_line(long_line);
  }
  while (auto line = buf.next_line()) handle_line(*line, ctx);
  if (buf.pending().size() > kMaxServerMessageBytes) {
    long_line.start(buf.pending());
    buf.drop_pending();
  }
}

void StdioConnection::reader_loop(const ReaderContext& ctx) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);  // writes from here meet EPIPE, never the signal

  LineBuffer buf;
  LongLine long_line;
  // Large blocks: a 64 KiB answer arrives in one or two reads, not eight.
  constexpr size_t kReadBlock = size_t{64} * 1024;
  int read_err = 0;
  while (true) {
    int in_fd = -1;
    {
      std::lock_guard<std::mutex> g(out_m_);
      if (closing_) in_.reset();
      polling_in_ = !queue_.empty() && in_;
      if (polling_in_) in_fd = in_.get();
    }
    struct pollfd p[3] = {{out_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}, {in_fd, POLLOUT, 0}};
    int r = ::poll(p, 3, -1);
    {
      std::lock_guard<std::mutex> g(out_m_);
      polling_in_ = false;
      if (closing_) in_.reset();
      if (r > 0 && p[2].revents && in_) flush_queue_locked();
    }
    out_cv_.notify_all();
    if (r < 0) {
      if (errno == EINTR) continue;
      read_err = errno;
      break;
    }
    if (p[1].revents) {
      uint64_t count;
      (void)!::read(wake_.get(), &count, sizeof count);
    }
    if (p[0].revents) {
      ssize_t n = ::read(out_.get(), buf.prepare(kReadBlock), kReadBlock);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        read_err = errno;
        break;
      }
      if (n == 0) break;
      buf.commit(static_cast<size_t>(n));
      take_lines(buf, long_line, ctx);
    } else if (life_->exit_text()) {
      break;  // gone with nothing left to read (a child of its own may hold the pipe open)
    }
  }
  if (long_line.active) {
    if (!read_err) long_line.more(buf.pending());
    end_long_line(long_line);
  } else if (!read_err && !buf.empty()) {
    std::string rest = buf.take_rest();  // an unfinished last line still counts
    handle_line(rest, ctx);
  }
  life_->pipes_ended();
  auto exit = life_->wait_exit_text(kExitGrace);
  std::string text = read_err ? "Failed to read response: " + os_error_text(read_err)
                              : "Empty response from MCP server (process may have exited)";
  const std::string cause = exit ? "; " + *exit : "";
  fail_all(text + cause, cause);
  if (is_shut() || !ctx.on_lost) return;
  // The page is told the exit itself when it follows soon, as it nearly always does.
  if (!exit) exit = life_->wait_exit_text(std::chrono::milliseconds(2000));
  ctx.on_lost(exit ? *exit : text);
}

Result<ojson> StdioConnection::exchange(const json& id, const std::string& method, const std::string& line,
                                        std::chrono::milliseconds timeout) {
  Waiter me{id, 0, std::nullopt};
  std::list<Waiter*>::iterator mine;
  {
    std::lock_guard<std::mutex> g(wait_m_);
    if (reader_done_) return Err(ended_text_);
    me.since = lines_read_;
    mine = waiters_.insert(waiters_.end(), &me);
  }
  struct Leave {
    StdioConnection& c;
    std::list<Waiter*>::iterator it;
    ~Leave() {
      std::lock_guard<std::mutex> g(c.wait_m_);
      c.waiters_.erase(it);
    }
  } leave{*this, mine};

  // Registered before the write, so an answer that comes at once finds its request.
  auto written = notify(method, line, timeout);
  if (!written.ok()) return written;

  const auto deadline = Clock::now() + timeout;
  std::unique_lock<std::mutex> g(wait_m_);
  wait_cv_.wait_until(g, deadline, [&] { return me.outcome.has_value() || shut_; });
  if (me.outcome) return std::move(*me.outcome);
  if (shut_) return Err("Connection closed while waiting for response to '" + method + "'");
  // A server that printed something we could not read as its last word is
  // told by that line, not by the bare timeout.
  if (auto fault = unread_fault_for(me)) return Err(*fault);
  return Err("Timeout waiting for response to '" + method + "'");
}

}  // namespace quillory::mcp
