#include "mcp/stdio_connection.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/os_error.h"
#include "common/process.h"
#include "common/diag.h"
#include "mcp/jsonrpc.h"
#include "mcp/search_path.h"
#include "mcp/stderr_reader.h"

namespace quillory::mcp {

ojson McpConnectionInfo::to_json() const {
  ojson o = ojson::object();
  o["id"] = id;
  o["name"] = name;
  o["transport"] = transport;
  o["connected"] = connected;
  o["project_path"] = project_path ? ojson(*project_path) : ojson(nullptr);
  return o;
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

// Writes all of `data`; 0 or the errno. SIGPIPE is held back for this thread
// during the write, so a server that has gone away gives EPIPE and never
// ends the program, whatever the process-wide disposition is.
int write_all_no_sigpipe(int fd, const std::string& data) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigset_t pending;
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  int err = 0;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == EPIPE && !was_pending) {
    struct timespec zero {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return err;
}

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

// One complete line (with its line feed) from the front of `pending`.
std::optional<std::string> take_line(std::string& pending) {
  size_t nl = pending.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string line = pending.substr(0, nl + 1);
  pending.erase(0, nl + 1);
  return line;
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
  StdioConnection conn(child.take_in(), child.take_out(), pid);
  // Nothing signals or waits for the server through the registry; a waiter
  // thread reaps it once it exits so it never lingers as a zombie.
  reap_detached(std::move(child));

  reg.mcp_connections.lock()->insert_or_assign(id, McpConnectionInfo{id, a.name, "stdio", true, a.cwd});
  std::optional<StdioConnection> replaced;
  {
    auto g = reg.stdio_connections.lock();
    auto it = g->find(id);
    if (it != g->end()) {
      replaced.emplace(std::move(it->second));
      it->second = std::move(conn);
    } else {
      g->emplace(id, std::move(conn));
    }
  }
  if (replaced) {
    print_line("[MCP] Closed STDIO connection: " + id + " (PID: " + std::to_string(replaced->pid()) + ")");
    replaced->close();
  }
  return id;
}

Result<ojson> mcp_send_message(Locked<StdioConnectionMap>& stdio_connections, const StdioSendArgs& a,
                               std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  json request_id = (a.id && !a.id->is_null()) ? *a.id : json(new_uuid_v4());

  auto g = stdio_connections.lock();  // held for the whole exchange
  auto it = g->find(a.connection_id);
  if (it == g->end()) return Err("Connection not found: " + a.connection_id);
  StdioConnection& conn = it->second;

  JsonRpcRequest req{"2.0", request_id, a.method, a.params};
  auto text = write_request(req);
  if (!text.ok()) return Err("Failed to serialize message: " + text.error());
  print_line("[MCP TX] " + dump_safe(mask_request_for_log(request_to_json(req))));

  // Our writer stands for an 8192-byte buffered one: a request that fits is
  // handed over at the flush, a larger one by the write itself.
  std::string wire = text.value() + "\n";
  if (int err = write_all_no_sigpipe(conn.in_fd(), wire)) {
    return Err((wire.size() >= 8192 ? "Failed to write to stdin: " : "Failed to flush stdin: ") + os_error_text(err));
  }

  const auto deadline = clock::now() + timeout;
  const std::string timeout_text = "Timeout waiting for response to '" + a.method + "'";
  std::string& pending = conn.pending();
  bool ended = false;
  char buf[8192];
  while (true) {
    std::optional<std::string> line = take_line(pending);
    if (!line && ended) {
      if (pending.empty()) return Err("Empty response from MCP server (process may have exited)");
      line = std::move(pending);  // an unfinished last line still counts
      pending.clear();
    }
    if (!line) {
      auto now = clock::now();
      if (now >= deadline) return Err(timeout_text);
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      struct pollfd p {conn.out_fd(), POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Err("Failed to read response: " + os_error_text(errno));
      }
      if (r == 0) continue;  // the deadline check above decides
      ssize_t n = ::read(conn.out_fd(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Err("Failed to read response: " + os_error_text(errno));
      }
      if (n == 0) {
        ended = true;
      } else {
        pending.append(buf, static_cast<size_t>(n));
      }
      continue;
    }

    std::string decoded = lossy_utf8(*line);
    std::string trimmed(trim_ascii(decoded));
    print_line("[MCP RX] " + trimmed);
    auto resp = read_response(trimmed);
    if (!resp.ok()) return Err("Failed to parse response " + quoted_excerpt(trimmed) + ": " + resp.error());
    if (resp->id && ids_equal(*resp->id, request_id)) return write_back(resp.value());
    if (clock::now() >= deadline) return Err(timeout_text);
  }
}

void mcp_disconnect(StdioRegistries reg, const std::string& connection_id) {
  reg.mcp_connections.lock()->erase(connection_id);
  std::optional<StdioConnection> removed;
  {
    auto g = reg.stdio_connections.lock();
    auto it = g->find(connection_id);
    if (it != g->end()) {
      removed.emplace(std::move(it->second));
      g->erase(it);
    }
  }
  if (!removed) return;
  print_line("[MCP] Closed STDIO connection: " + connection_id + " (PID: " + std::to_string(removed->pid()) + ")");
  removed->close();
}

ojson mcp_list_connections(Locked<McpConnectionMap>& mcp_connections) {
  McpConnectionMap copy = *mcp_connections.lock();
  ojson out = ojson::array();
  for (const auto& [id, info] : copy) out.push_back(info.to_json());
  return out;
}

}  // namespace quillory::mcp
