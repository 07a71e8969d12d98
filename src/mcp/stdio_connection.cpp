// A stdio connection's state and its writing side: every message goes
// through one output queue, written at once while the pipe takes it.
#include "mcp/stdio_connection.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "common/os_error.h"
#include "common/process.h"
#include "mcp/jsonrpc.h"
#include "mcp/stdio_connection_internal.h"

namespace quillory::mcp {

using stdio_internal::Clock;
using stdio_internal::kExitGrace;

// "connected" is worked out at each call: a stored true turns false once the life record says the
// server is gone. Without a life record the stored flag stands alone. A missing project path is
// written as null, not left out.
ojson McpConnectionInfo::to_json() const {
  ojson o = ojson::object();
  o["id"] = id;
  o["name"] = name;
  o["transport"] = transport;
  o["connected"] = connected && (!life || life->alive());
  o["project_path"] = project_path ? ojson(*project_path) : ojson(nullptr);
  return o;
}

StdioConnection::StdioConnection(UniqueFd in, UniqueFd out, uint32_t pid, std::shared_ptr<ServerLife> life)
    : in_(std::move(in)),
      out_(std::move(out)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      pid_(pid),
      life_(std::move(life)) {
  // Writes never block inside write(2): what the pipe does not take waits in
  // the queue for the reader's poll.
  if (in_) ::fcntl(in_.get(), F_SETFL, ::fcntl(in_.get(), F_GETFL) | O_NONBLOCK);
}

StdioConnection::~StdioConnection() = default;

// Adds one to the eventfd's counter, so several wakes before the reader looks merge into one
// readable state. The result can be ignored: a nonblocking write that finds the counter full means
// a wake is already pending.
void StdioConnection::wake_reader() {
  uint64_t one = 1;
  if (wake_) (void)!::write(wake_.get(), &one, sizeof one);
}

bool StdioConnection::is_shut() const {
  std::lock_guard<std::mutex> g(wait_m_);
  return shut_;
}

size_t StdioConnection::waiting() const {
  std::lock_guard<std::mutex> g(wait_m_);
  return waiters_.size();
}

// Only the first call does the work. Waiters are released first, then the output side is closed
// under its own mutex; the two mutexes are never held together here. Unsent bytes are dropped, so
// a writer still waiting for them gets Shut.
void StdioConnection::shut(bool end_server) {
  {
    std::lock_guard<std::mutex> g(wait_m_);
    if (shut_) return;
    shut_ = true;
  }
  wait_cv_.notify_all();
  {
    // Closing the input is the server's cue to stop. While the reader polls
    // it, the reader closes it, so the descriptor never goes under its poll.
    std::lock_guard<std::mutex> g(out_m_);
    // Set before the queue is cleared and under the same lock as enqueue, so no later message can
    // fill the queue again.
    closing_ = true;
    queue_.clear();
    if (!polling_in_) in_.reset();
  }
  out_cv_.notify_all();
  wake_reader();
  if (end_server) end_server_in_background(life_, "(PID: " + std::to_string(pid_) + ")");
}

namespace {

// Walks the whole tree, since a "_meta" object may sit at any depth. In
// {"_meta":{"token":"x","n":1}} only the token becomes "***"; the same key outside a "_meta"
// object is left as it is.
void mask_meta_values(ojson& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "_meta" && it.value().is_object()) {
        for (const char* secret : {"jwtToken", "token", "apiKey"}) {
          auto s = it.value().find(secret);
          if (s != it.value().end()) *s = "***";
        }
      }
      mask_meta_values(it.value());
    }
  } else if (v.is_array()) {
    for (auto& e : v) mask_meta_values(e);
  }
}

// The read-only twin of mask_meta_values, which spares a copy when there is nothing to mask. Both
// must keep the same key list: a key known only to the other function would not trigger masking by
// itself.
bool needs_mask(const ojson& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "_meta" && it.value().is_object()) {
        for (const char* secret : {"jwtToken", "token", "apiKey"})
          if (it.value().contains(secret)) return true;
      }
      if (needs_mask(it.value())) return true;
    }
  } else if (v.is_array()) {
    for (const auto& e : v)
      if (needs_mask(e)) return true;
  }
  return false;
}

}  // namespace

// Takes its argument by value, so the caller's message keeps the real values for the wire.
ojson mask_request_for_log(ojson request) {
  mask_meta_values(request);
  return request;
}

namespace {

// rfind from position 0 can match only at the start, which makes this a prefix test.
bool is_notification(const std::string& method) { return method.rfind("notifications/", 0) == 0; }

ojson notification_to_json(const std::string& method, const std::optional<ojson>& params) {
  ojson o = ojson::object();
  o["jsonrpc"] = "2.0";
  o["method"] = method;
  if (params) o["params"] = *params;
  return o;
}

}  // namespace

// Returns the stream position at which these bytes end: with 100 bytes queued so far, a 40-byte
// line gives 140, and wait_written is done once written_total_ reaches 140. A write error during
// the flush below still returns a position; the wait then reports the error.
std::optional<uint64_t> StdioConnection::enqueue(const std::string& bytes) {
  std::lock_guard<std::mutex> g(out_m_);
  if (closing_ || write_err_ || !in_) return std::nullopt;
  bool was_empty = queue_.empty();
  queue_ += bytes;
  queued_total_ += bytes.size();
  // If older bytes are waiting, the new ones only join the end, which keeps messages whole and in
  // order.
  if (was_empty) {
    // The usual case: the pipe takes it all here, no thread is woken.
    SigpipeGuard no_sigpipe;  // a server that has gone gives EPIPE, never ends this program
    flush_queue_locked();
    if (!queue_.empty()) wake_reader();
  }
  out_cv_.notify_all();
  return queued_total_;
}

// Call with out_m_ held. EAGAIN means the pipe is full: the unwritten rest stays queued. Another
// error is kept in write_err_, which makes enqueue refuse from then on, and the queue is dropped.
void StdioConnection::flush_queue_locked() {
  size_t done = 0;
  while (done < queue_.size()) {
    ssize_t n = ::write(in_.get(), queue_.data() + done, queue_.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      write_err_ = errno;
      queue_.clear();
      done = 0;
    }
    break;
  }
  if (done) {
    queue_.erase(0, done);
    written_total_ += done;
  }
}

StdioConnection::Wrote StdioConnection::wait_written(uint64_t end, Clock::time_point deadline, int& err) {
  std::unique_lock<std::mutex> g(out_m_);
  out_cv_.wait_until(g, deadline, [&] { return written_total_ >= end || write_err_ || closing_; });
  // Tested before the error and the shutdown, so a message that was fully written counts as done
  // even if the connection failed or closed just afterwards.
  if (written_total_ >= end) return Wrote::Done;
  if (write_err_) {
    err = write_err_;
    return Wrote::Failed;
  }
  if (closing_) return Wrote::Shut;
  return Wrote::TimedOut;
}

// Success means that the pipe took the whole line, not that the server has read it; the null
// result stands in for an answer.
Result<ojson> StdioConnection::notify(const std::string& method, const std::string& line,
                                      std::chrono::milliseconds timeout) {
  const std::string shut_text = "Connection closed while waiting for response to '" + method + "'";
  auto end = enqueue(line);
  int err = 0;
  Wrote w = Wrote::Shut;
  if (end) {
    w = wait_written(*end, Clock::now() + timeout, err);
  } else {
    // enqueue refuses for several reasons with the same empty result, so write_err_ is read here
    // to tell a failed pipe from a closed connection, which stays Shut.
    std::lock_guard<std::mutex> g(out_m_);
    if (write_err_) {
      w = Wrote::Failed;
      err = write_err_;
    }
  }
  switch (w) {
    case Wrote::Done:
      return ojson(nullptr);
    case Wrote::Shut:
      return Err(shut_text);
    case Wrote::TimedOut:
      return Err("Timeout waiting for response to '" + method + "'");
    case Wrote::Failed:
      break;
  }
  std::string failed =
      (line.size() >= 8192 ? "Failed to write to stdin: " : "Failed to flush stdin: ") + os_error_text(err);
  // EPIPE means that the reading end is gone, so the server has probably exited. The life record
  // is told, and the exit text is added if it comes within kExitGrace.
  if (err != EPIPE) return Err(failed);
  life_->pipes_ended();
  if (auto exit = life_->wait_exit_text(kExitGrace)) failed += "; " + *exit;
  return Err(failed);
}

Result<ojson> mcp_send_message(Locked<StdioConnectionMap>& stdio_connections, const StdioSendArgs& a,
                               std::chrono::milliseconds timeout) {
  // An absent and a null id are treated alike: both get a fresh UUID, so that the answer can be
  // matched to this request.
  json request_id = (a.id && !a.id->is_null()) ? *a.id : json(new_uuid_v4());
  const bool notification = is_notification(a.method);

  // The registry's lock is held only for the lookup.
  const std::string not_found = "Connection not found: " + a.connection_id;
  std::shared_ptr<StdioConnection> conn;
  {
    auto g = stdio_connections.lock();
    auto it = g->find(a.connection_id);
    if (it == g->end()) return Err(not_found);
    // The shared pointer keeps the connection alive through the exchange, even if a disconnect
    // removes it from the map meanwhile.
    conn = it->second;
  }
  if (conn->is_shut()) return Err(not_found);  // disconnected meanwhile
  // A server that has exited has most often said why on its standard error.
  auto with_cause = [&conn](Result<ojson> r) {
    if (r.ok() || !conn->life()->exit_text()) return r;
    return Result<ojson>::err(with_stderr_tail(r.error(), conn->life()->stderr_tail()->text(kExitGrace)));
  };
  if (auto exit = conn->life()->exit_text()) return with_cause(Err(*exit));

  // A notification carries no id: JSON-RPC servers answer only requests.
  ojson message = notification ? notification_to_json(a.method, a.params)
                               : request_to_json(JsonRpcRequest{"2.0", request_id, a.method, a.params});
  auto written = write_message(message);
  if (!written.ok()) return Err("Failed to serialize message: " + written.error());
  std::string& wire = written.value();
  // The wire text is the log text unless a credential has to be masked.
  if (needs_mask(message))
    print_traffic_line("[MCP TX] ", dump_safe(mask_request_for_log(message)));
  else
    print_traffic_line("[MCP TX] ", wire);
  // The line feed ends the message on the wire; it is added after logging so that the log line
  // does not carry it.
  wire += '\n';
  if (notification) return with_cause(conn->notify(a.method, wire, timeout));
  return with_cause(conn->exchange(request_id, a.method, wire, timeout));
}

ojson mcp_list_connections(Locked<McpConnectionMap>& mcp_connections) {
  // The copy lets go of the lock before the JSON is built, which asks each life record whether its
  // server is alive.
  McpConnectionMap copy = *mcp_connections.lock();
  ojson out = ojson::array();
  for (const auto& [id, info] : copy) out.push_back(info.to_json());
  return out;
}

}  // namespace quillory::mcp
