#include "mcp/stdio_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/diag.h"
#include "common/os_error.h"
#include "common/process.h"
#include "mcp/jsonrpc.h"
#include "mcp/search_path.h"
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
  // Writes wait in poll, where a disconnect can wake them, never inside write(2).
  if (in_) ::fcntl(in_.get(), F_SETFL, ::fcntl(in_.get(), F_GETFL) | O_NONBLOCK);
}

void StdioConnection::shut() {
  shut_.store(true);
  uint64_t one = 1;
  if (wake_) (void)!::write(wake_.get(), &one, sizeof one);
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

  start_stderr_reader({child.take_err(), shares.logs, shares.discoveries, a.cwd, shares.app});
  auto life = std::make_shared<ServerLife>();
  auto conn = std::make_shared<StdioConnection>(child.take_in(), child.take_out(), pid, life);
  // Nothing signals or waits for the server through the registry; a waiter
  // thread reaps it once it exits, so it never lingers as a zombie, and
  // marks the connection ended.
  reap_detached(std::move(child), [life, pid](ChildExit how) {
    life->process_ended(how);
    print_line("[MCP] STDIO server (PID: " + std::to_string(pid) + "): " + process_exit_text(how));
  });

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

// How long an exchange that met the end of the pipes waits for the waiter to
// report the exit, which follows the pipes' end by a moment.
constexpr std::chrono::milliseconds kExitGrace{500};

enum class Wait { Ready, Shut, TimedOut, Failed };

// Waits until `fd` is ready for `events` (or hung up), the connection is
// shut, or the deadline passes; `err` holds poll's errno on Failed.
Wait wait_ready(const StdioConnection& conn, int fd, short events, Clock::time_point deadline, int& err) {
  while (true) {
    if (conn.is_shut()) return Wait::Shut;
    auto now = Clock::now();
    if (now >= deadline) return Wait::TimedOut;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    struct pollfd p[2] = {{fd, events, 0}, {conn.wake_fd(), POLLIN, 0}};
    int r = ::poll(p, 2, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return Wait::Failed;
    }
    if (p[1].revents) return Wait::Shut;
    if (r > 0) return Wait::Ready;  // the read or write says what a hang-up means
  }
}

struct WriteOutcome {
  Wait wait = Wait::Ready;  // Ready with err 0: all written
  int err = 0;
};

// Writes all of `data` to the non-blocking input, waiting for room in poll.
WriteOutcome write_all(const StdioConnection& conn, const std::string& data, Clock::time_point deadline) {
  SigpipeGuard no_sigpipe;  // a server that has gone gives EPIPE, never ends this program
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(conn.in_fd(), data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return {Wait::Ready, errno};
    int err = 0;
    Wait w = wait_ready(conn, conn.in_fd(), POLLOUT, deadline, err);
    if (w != Wait::Ready) return {w, err};
  }
  return {};
}

// The text of an exchange that met the end of the server's pipes: the
// connection is marked ended, and the process's exit is named once known.
std::string ended_text(const StdioConnection& conn, std::string text) {
  conn.life()->pipes_ended();
  if (auto exit = conn.life()->wait_exit_text(kExitGrace)) text += "; " + *exit;
  return text;
}

bool is_notification(const std::string& method) { return method.rfind("notifications/", 0) == 0; }

ojson notification_to_json(const StdioSendArgs& a) {
  ojson o = ojson::object();
  o["jsonrpc"] = "2.0";
  o["method"] = a.method;
  if (a.params) o["params"] = ojson(*a.params);
  return o;
}

}  // namespace

Result<ojson> mcp_send_message(Locked<StdioConnectionMap>& stdio_connections, const StdioSendArgs& a,
                               std::chrono::milliseconds timeout) {
  json request_id = (a.id && !a.id->is_null()) ? *a.id : json(new_uuid_v4());
  const bool notification = is_notification(a.method);

  // The registry's lock is held only for the lookup; the connection's own
  // locks keep one request's exchange at a time, and whole messages.
  const std::string not_found = "Connection not found: " + a.connection_id;
  std::shared_ptr<StdioConnection> shared;
  {
    auto g = stdio_connections.lock();
    auto it = g->find(a.connection_id);
    if (it == g->end()) return Err(not_found);
    shared = it->second;
  }
  StdioConnection& conn = *shared;
  std::unique_lock<std::mutex> exchange;
  if (!notification) exchange = std::unique_lock<std::mutex>(conn.exchange_lock());
  if (conn.is_shut()) return Err(not_found);  // disconnected while this one queued
  if (auto exit = conn.life()->exit_text()) return Err(*exit);

  // A notification carries no id: JSON-RPC servers answer only requests.
  JsonRpcRequest req{"2.0", request_id, a.method, a.params};
  ojson message = notification ? notification_to_json(a) : request_to_json(req);
  auto written = write_message(message);
  if (!written.ok()) return Err("Failed to serialize message: " + written.error());
  const std::string& text = written.value();
  // The wire text is the log text unless a credential has to be masked.
  print_line("[MCP TX] " + (needs_mask(message) ? dump_safe(mask_request_for_log(message)) : text));

  const std::string timeout_text = "Timeout waiting for response to '" + a.method + "'";
  const std::string shut_text = "Connection closed while waiting for response to '" + a.method + "'";
  // Our writer stands for an 8192-byte buffered one: a request that fits is
  // handed over at the flush, a larger one by the write itself.
  std::string wire = text + "\n";
  WriteOutcome wrote;
  {
    std::lock_guard<std::mutex> whole_message(conn.write_lock());
    wrote = write_all(conn, wire, Clock::now() + timeout);
  }
  if (wrote.wait == Wait::Shut) return Err(shut_text);
  if (wrote.wait == Wait::TimedOut) return Err(timeout_text);
  if (wrote.err) {
    std::string failed =
        (wire.size() >= 8192 ? "Failed to write to stdin: " : "Failed to flush stdin: ") + os_error_text(wrote.err);
    return Err(wrote.err == EPIPE ? ended_text(conn, failed) : failed);
  }
  if (notification) return ojson(nullptr);

  const auto deadline = Clock::now() + timeout;
  LineBuffer& pending = conn.pending();
  // Large blocks: a 64 KiB answer arrives in one or two reads, not eight.
  constexpr size_t kReadBlock = 64 * 1024;
  bool ended = false;
  std::string rest;
  while (true) {
    std::optional<std::string_view> line = pending.next_line();
    if (!line && ended) {
      if (pending.empty()) return Err(ended_text(conn, "Empty response from MCP server (process may have exited)"));
      rest = pending.take_rest();  // an unfinished last line still counts
      line = rest;
    }
    if (!line) {
      int err = 0;
      switch (wait_ready(conn, conn.out_fd(), POLLIN, deadline, err)) {
        case Wait::Shut:
          return Err(shut_text);
        case Wait::TimedOut:
          return Err(timeout_text);
        case Wait::Failed:
          return Err("Failed to read response: " + os_error_text(err));
        case Wait::Ready:
          break;
      }
      ssize_t n = ::read(conn.out_fd(), pending.prepare(kReadBlock), kReadBlock);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Err("Failed to read response: " + os_error_text(errno));
      }
      if (n == 0) {
        ended = true;
      } else {
        pending.commit(static_cast<size_t>(n));
      }
      continue;
    }

    // Valid UTF-8 (the usual case) is read where it lies; anything else is mended once.
    std::string mended;
    std::string_view text = *line;
    if (!is_valid_utf8(text)) {
      mended = lossy_utf8(text);
      text = mended;
    }
    std::string_view trimmed = trim_ascii(text);
    std::string log_line;
    log_line.reserve(trimmed.size() + 9);
    log_line.append("[MCP RX] ").append(trimmed);
    print_line(log_line);
    auto resp = read_response(trimmed);
    if (!resp.ok()) return Err("Failed to parse response " + quoted_excerpt(trimmed) + ": " + resp.error());
    if (resp->id && ids_equal(*resp->id, request_id)) return write_back(resp.value());
    if (Clock::now() >= deadline) return Err(timeout_text);
  }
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
  // A running exchange wakes and lets go; the pipes close with the last holder,
  // here at once when none runs.
  removed->shut();
}

ojson mcp_list_connections(Locked<McpConnectionMap>& mcp_connections) {
  McpConnectionMap copy = *mcp_connections.lock();
  ojson out = ojson::array();
  for (const auto& [id, info] : copy) out.push_back(info.to_json());
  return out;
}

}  // namespace quillory::mcp
