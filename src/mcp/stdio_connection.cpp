#include "mcp/stdio_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <thread>

#include "common/diag.h"
#include "common/os_error.h"
#include "common/process.h"
#include "mcp/jsonrpc.h"
#include "mcp/message_limit.h"
#include "mcp/search_path.h"
#include "mcp/sse_parser.h"
#include "mcp/stderr_reader.h"

namespace quillory::mcp {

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
    closing_ = true;
    queue_.clear();
    if (!polling_in_) in_.reset();
  }
  out_cv_.notify_all();
  wake_reader();
  if (end_server) end_server_in_background(life_, "(PID: " + std::to_string(pid_) + ")");
}

namespace {

std::string join_args(const std::vector<std::string>& args) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += args[i];
  }
  return s;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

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

ojson mask_request_for_log(ojson request) {
  mask_meta_values(request);
  return request;
}

EnvMap stdio_server_env(const EnvMap& env, const std::optional<std::string>& cwd) {
  EnvMap out = env;
  if (cwd) {
    for (auto& [k, v] : read_env_file(*cwd)) out.emplace(k, v);  // the page's values win
  }
  return out;
}

std::vector<std::string> stdio_child_environment(const std::vector<std::string>& base, const EnvMap& env,
                                                 const std::string& search_path) {
  std::map<std::string, std::string> merged;
  std::vector<std::string> order;
  auto put = [&](const std::string& k, const std::string& v) {
    if (merged.find(k) == merged.end()) order.push_back(k);
    merged[k] = v;
  };
  for (const auto& kv : base) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    put(kv.substr(0, eq), kv.substr(eq + 1));
  }
  for (const auto& [k, v] : env) put(k, v);
  put("PATH", search_path);
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const auto& k : order) out.push_back(k + "=" + merged[k]);
  return out;
}

Result<std::string> mcp_connect_stdio(StdioRegistries reg, const StdioConnectArgs& a, const ReaderShares& shares) {
  print_line("[MCP] Connecting via STDIO: " + a.command + " " + join_args(a.args) + " " + a.cwd.value_or("(none)"));
  EnvMap env = stdio_server_env(a.env, a.cwd);
  std::string id = new_uuid_v4();
  std::string search_path = stdio_search_path();

  auto spawn_failure = [&](const std::string& reason) -> Result<std::string> {
    std::string text = "Failed to spawn MCP process '" + a.command + "': " + reason;
    eprint_line("[MCP] " + text);
    if (reason.size() >= 12 && reason.compare(reason.size() - 12, 12, "(os error 2)") == 0)
      return Err("Command '" + a.command + "' not found. Please ensure Node.js and npm are installed and accessible.");
    return Err(text);
  };

  // A NUL would silently cut a C string short; refuse it like the system would.
  bool nul = has_nul(a.command) || (a.cwd && has_nul(*a.cwd));
  for (const auto& s : a.args) nul = nul || has_nul(s);
  for (const auto& [k, v] : env) nul = nul || has_nul(k) || has_nul(v);
  if (nul) return spawn_failure(os_error_text(EINVAL));

  SpawnOptions opt;
  opt.program = a.command;
  opt.args = a.args;
  opt.cwd = a.cwd;
  opt.env = stdio_child_environment(environment_now(), env, search_path);
  opt.in = opt.out = opt.err = Stdio::Pipe;
  auto spawned = spawn(opt);
  if (!spawned.ok()) return spawn_failure(spawned.error());
  ChildProcess child = std::move(spawned.value());
  uint32_t pid = static_cast<uint32_t>(child.pid());

  print_line("[MCP] Started STDIO connection '" + id + "' (PID: " + std::to_string(pid) + ")");
  print_line("[MCP] Command: " + a.command + " " + join_args(a.args));
  if (a.cwd) print_line("[MCP] Working directory: " + *a.cwd);

  auto life = std::make_shared<ServerLife>(child.pid());
  start_stderr_reader({child.take_err(), shares.logs, shares.discoveries, a.cwd, shares.app, life->stderr_tail()});
  auto conn = std::make_shared<StdioConnection>(child.take_in(), child.take_out(), pid, life);
  child = ChildProcess();  // from here the life record alone signals and reaps the server
  std::weak_ptr<StdioConnection> weak = conn;
  ServerLife::watch(life, [weak, pid](ChildExit how) {
    print_line("[MCP] STDIO server (PID: " + std::to_string(pid) + "): " + process_exit_text(how));
    if (auto c = weak.lock()) c->wake_reader();
  });
  AppHandle app = shares.app;
  conn->start_reader({shares.logs, a.cwd, [app, id](const std::string& cause) {
                        if (!app) return;
                        json payload = {{"connectionId", id}, {"error", cause}};
                        app->emit(kConnectionLostEvent, payload);
                      }});

  reg.mcp_connections.lock()->insert_or_assign(id, McpConnectionInfo{id, a.name, "stdio", true, a.cwd, life});
  std::shared_ptr<StdioConnection> replaced;
  {
    auto g = reg.stdio_connections.lock();
    auto& slot = (*g)[id];
    replaced = std::exchange(slot, std::move(conn));
  }
  if (replaced) {
    print_line("[MCP] Closed STDIO connection: " + id + " (PID: " + std::to_string(replaced->pid()) + ")");
    replaced->shut();
  }
  return id;
}

namespace {

using Clock = std::chrono::steady_clock;

// How long the end of a server's output waits for the waiter to report the
// exit, which follows the pipes' end by a moment.
constexpr std::chrono::milliseconds kExitGrace{500};
// Answers to the server's own requests are dropped rather than queued past
// this, so a server that asks without reading cannot grow our memory.
constexpr size_t kMaxQueuedReplies = 1 << 20;

bool is_notification(const std::string& method) { return method.rfind("notifications/", 0) == 0; }

ojson notification_to_json(const std::string& method, const std::optional<json>& params) {
  ojson o = ojson::object();
  o["jsonrpc"] = "2.0";
  o["method"] = method;
  if (params) o["params"] = ojson(*params);
  return o;
}

}  // namespace

struct StdioConnection::Waiter {
  json id;
  uint64_t since = 0;  // lines read before it was registered
  std::optional<Result<ojson>> outcome;
};

void StdioConnection::start_reader(ReaderContext ctx) {
  std::thread([self = shared_from_this(), ctx = std::move(ctx)]() mutable {
    self->reader_loop(std::move(ctx));
  }).detach();
}

std::optional<uint64_t> StdioConnection::enqueue(const std::string& bytes) {
  std::lock_guard<std::mutex> g(out_m_);
  if (closing_ || write_err_ || !in_) return std::nullopt;
  bool was_empty = queue_.empty();
  queue_ += bytes;
  queued_total_ += bytes.size();
  if (was_empty) {
    // The usual case: the pipe takes it all here, no thread is woken.
    SigpipeGuard no_sigpipe;  // a server that has gone gives EPIPE, never ends this program
    flush_queue_locked();
    if (!queue_.empty()) wake_reader();
  }
  out_cv_.notify_all();
  return queued_total_;
}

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
  if (written_total_ >= end) return Wrote::Done;
  if (write_err_) {
    err = write_err_;
    return Wrote::Failed;
  }
  if (closing_) return Wrote::Shut;
  return Wrote::TimedOut;
}

void StdioConnection::fail_all(const std::string& text, const std::string& cause) {
  {
    std::lock_guard<std::mutex> g(wait_m_);
    reader_done_ = true;
    ended_text_ = text;
    for (Waiter* w : waiters_)
      if (!w->outcome) {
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

void StdioConnection::reader_loop(ReaderContext ctx) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);  // writes from here meet EPIPE, never the signal

  LineBuffer buf;
  LongLine long_line;
  // Large blocks: a 64 KiB answer arrives in one or two reads, not eight.
  constexpr size_t kReadBlock = 64 * 1024;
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

Result<ojson> StdioConnection::notify(const std::string& method, const std::string& line,
                                      std::chrono::milliseconds timeout) {
  const std::string shut_text = "Connection closed while waiting for response to '" + method + "'";
  auto end = enqueue(line);
  int err = 0;
  Wrote w = Wrote::Shut;
  if (end) {
    w = wait_written(*end, Clock::now() + timeout, err);
  } else {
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
  if (err != EPIPE) return Err(failed);
  life_->pipes_ended();
  if (auto exit = life_->wait_exit_text(kExitGrace)) failed += "; " + *exit;
  return Err(failed);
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

Result<ojson> mcp_send_message(Locked<StdioConnectionMap>& stdio_connections, const StdioSendArgs& a,
                               std::chrono::milliseconds timeout) {
  json request_id = (a.id && !a.id->is_null()) ? *a.id : json(new_uuid_v4());
  const bool notification = is_notification(a.method);

  // The registry's lock is held only for the lookup.
  const std::string not_found = "Connection not found: " + a.connection_id;
  std::shared_ptr<StdioConnection> conn;
  {
    auto g = stdio_connections.lock();
    auto it = g->find(a.connection_id);
    if (it == g->end()) return Err(not_found);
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
  wire += '\n';
  if (notification) return with_cause(conn->notify(a.method, wire, timeout));
  return with_cause(conn->exchange(request_id, a.method, wire, timeout));
}

void mcp_disconnect(StdioRegistries reg, const std::string& connection_id) {
  reg.mcp_connections.lock()->erase(connection_id);
  std::shared_ptr<StdioConnection> removed;
  {
    auto g = reg.stdio_connections.lock();
    auto it = g->find(connection_id);
    if (it != g->end()) {
      removed = std::move(it->second);
      g->erase(it);
    }
  }
  if (!removed) return;
  print_line("[MCP] Closed STDIO connection: " + connection_id + " (PID: " + std::to_string(removed->pid()) + ")");
  removed->shut();
}

size_t end_all_stdio_servers(StdioRegistries reg, std::chrono::milliseconds budget) {
  const auto start = Clock::now();
  reg.mcp_connections.lock()->clear();
  StdioConnectionMap all;
  std::swap(all, *reg.stdio_connections.lock());
  for (auto& [id, conn] : all) {
    print_line("[MCP] Closed STDIO connection: " + id + " (PID: " + std::to_string(conn->pid()) + ")");
    conn->shut(false);
  }
  // Most servers stop once their input closes; what is left gets SIGTERM, and
  // SIGKILL once the budget is spent, so nothing outlives the program.
  auto wait_all = [&](Clock::time_point until) {
    for (auto& [id, conn] : all) {
      auto now = Clock::now();
      auto left = until > now ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
                              : std::chrono::milliseconds(0);
      (void)conn->life()->wait_exit_text(left);
    }
  };
  const auto term_margin = std::min(budget / 4, std::chrono::milliseconds(500));
  wait_all(start + budget - term_margin);
  for (auto& [id, conn] : all)
    if (conn->life()->signal(SIGTERM))
      print_line("[MCP] Sent SIGTERM to STDIO server (PID: " + std::to_string(conn->pid()) + ")");
  wait_all(start + budget);
  for (auto& [id, conn] : all)
    if (conn->life()->signal(SIGKILL))
      print_line("[MCP] Sent SIGKILL to STDIO server (PID: " + std::to_string(conn->pid()) + ")");
  return all.size();
}

ojson mcp_list_connections(Locked<McpConnectionMap>& mcp_connections) {
  McpConnectionMap copy = *mcp_connections.lock();
  ojson out = ojson::array();
  for (const auto& [id, info] : copy) out.push_back(info.to_json());
  return out;
}

}  // namespace quillory::mcp
