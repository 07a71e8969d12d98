// The road that starts a stdio server and connects to it, and the roads that
// end it: a disconnect, and the program's exit, which ends every server.
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "common/diag.h"
#include "common/os_error.h"
#include "common/process.h"
#include "mcp/search_path.h"
#include "mcp/stderr_reader.h"
#include "mcp/stdio_connection.h"
#include "mcp/stdio_connection_internal.h"

namespace quillory::mcp {

using stdio_internal::Clock;

namespace {

// For log lines only: the arguments are not quoted, so the result must not be run as a command.
std::string join_args(const std::vector<std::string>& args) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += args[i];
  }
  return s;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

// emplace leaves an existing key alone, so a variable in the file only fills a gap in `env`.
EnvMap stdio_server_env(const EnvMap& env, const std::optional<std::string>& cwd) {
  EnvMap out = env;
  if (cwd) {
    for (auto& [k, v] : read_env_file(*cwd)) out.emplace(k, v);  // the page's values win
  }
  return out;
}

// Later puts win but keep the key's first position: base "A=1", "B=x=y" with env A=2 gives "A=2",
// "B=x=y", then PATH. Splitting at the first '=' keeps the rest of the value whole, and an entry
// without '=' is dropped. PATH is put last so that neither the base nor `env` can override the
// search path.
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

// Checks the input, spawns the child, hands its pipes to the two readers, and only then registers
// the connection, so a failed spawn leaves nothing in either registry. The returned id is the key
// under which both registries hold the connection.
Result<std::string> mcp_connect_stdio(StdioRegistries reg, const StdioConnectArgs& a, const ReaderShares& shares) {
  print_line("[MCP] Connecting via STDIO: " + a.command + " " + join_args(a.args) + " " + a.cwd.value_or("(none)"));
  EnvMap env = stdio_server_env(a.env, a.cwd);
  std::string id = new_uuid_v4();
  std::string search_path = stdio_search_path();

  auto spawn_failure = [&](const std::string& reason) -> Result<std::string> {
    std::string text = "Failed to spawn MCP process '" + a.command + "': " + reason;
    eprint_line("[MCP] " + text);
    // The suffix is 12 characters long and includes the opening parenthesis, so "(os error 12)"
    // does not match. The length test comes first because compare would throw if the start
    // position wrapped round.
    if (reason.size() >= 12 && reason.compare(reason.size() - 12, 12, "(os error 2)") == 0)
      return Err("Command '" + a.command + "' not found. Please ensure Node.js and npm are installed and accessible.");
    return Err(text);
  };

  // A NUL would silently cut a C string short; refuse it like the system would.
  bool nul = has_nul(a.command) || (a.cwd && has_nul(*a.cwd));
  for (const auto& s : a.args) nul = nul || has_nul(s);
  // The merged map is checked, not a.env, so values from the working directory's file are covered
  // too.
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
  // Standard error gets its own reader at once, before the connection exists, so a server that
  // writes much there does not fill the pipe and stall.
  start_stderr_reader({child.take_err(), shares.logs, shares.discoveries, a.cwd, shares.app, life->stderr_tail()});
  auto conn = std::make_shared<StdioConnection>(child.take_in(), child.take_out(), pid, life);
  child = ChildProcess();  // from here the life record alone signals and reaps the server
  // The exit watcher holds the connection weakly: a server's exit wakes the reader if the
  // connection is still there, but the watcher does not keep a removed one alive.
  std::weak_ptr<StdioConnection> weak = conn;
  ServerLife::watch(life, [weak, pid](ChildExit how) {
    print_line("[MCP] STDIO server (PID: " + std::to_string(pid) + "): " + process_exit_text(how));
    if (auto c = weak.lock()) c->wake_reader();
  });
  AppHandle app = shares.app;
  // `app` and `id` are captured by value because the callback can run after this function has
  // returned.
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
    // A new key gives a null slot, so `replaced` is null unless the id was already present. An old
    // connection is shut after the block, once the registry lock has been released.
    replaced = std::exchange(slot, std::move(conn));
  }
  if (replaced) {
    print_line("[MCP] Closed STDIO connection: " + id + " (PID: " + std::to_string(replaced->pid()) + ")");
    replaced->shut();
  }
  return id;
}

// Each registry is locked by itself, never both together. An unknown id is no error, and a
// repeated call finds nothing to shut.
void mcp_disconnect(StdioRegistries reg, const std::string& connection_id) {
  reg.mcp_connections.lock()->erase(connection_id);
  std::shared_ptr<StdioConnection> removed;
  {
    auto g = reg.stdio_connections.lock();
    auto it = g->find(connection_id);
    if (it != g->end()) {
      // Moved out under the lock and shut outside it, so other connections' lookups do not wait
      // for the shutdown.
      removed = std::move(it->second);
      g->erase(it);
    }
  }
  if (!removed) return;
  print_line("[MCP] Closed STDIO connection: " + connection_id + " (PID: " + std::to_string(removed->pid()) + ")");
  removed->shut();
}

// Closes every input first and then waits, so the servers stop side by side instead of one after
// another. Returns how many connections were taken from the registry, however each server ended.
size_t end_all_stdio_servers(StdioRegistries reg, std::chrono::milliseconds budget) {
  const auto start = Clock::now();
  reg.mcp_connections.lock()->clear();
  StdioConnectionMap all;
  // Swapping leaves the registry empty under its lock; the waits below work on the local map and
  // do not hold up other users of the registry.
  std::swap(all, *reg.stdio_connections.lock());
  for (auto& [id, conn] : all) {
    print_line("[MCP] Closed STDIO connection: " + id + " (PID: " + std::to_string(conn->pid()) + ")");
    // `false` leaves out the background ending of the server, because the signals below are sent
    // from here.
    conn->shut(false);
  }
  // Most servers stop once their input closes; what is left gets SIGTERM, and
  // SIGKILL once the budget is spent, so nothing outlives the program.
  auto wait_all = [&](Clock::time_point until) {
    // All servers share one deadline: each wait gets only what is left, and once the time is spent
    // the remaining ones are asked with a zero wait.
    for (auto& [id, conn] : all) {
      auto now = Clock::now();
      auto left = until > now ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
                              : std::chrono::milliseconds(0);
      (void)conn->life()->wait_exit_text(left);
    }
  };
  // A budget of 1000 ms gives a margin of 250: SIGTERM follows at 750 and SIGKILL at 1000. With
  // 4000 ms the margin stops at 500, so SIGTERM comes at 3500.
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

}  // namespace quillory::mcp
