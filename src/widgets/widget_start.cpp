/*
 * Starts a project's dev server through npm and records it in the registry. spawn_widget_server
 * drives the rest: it returns early for a project already registered, gathers the ports held by
 * other entries, searches for a free one, and builds the environment from the extended search
 * path. The child is then spawned in its own process group and moved into the registry, from where
 * the stop functions take it.
 */
#include "widgets/widget_start.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "common/diag.h"
#include "common/process.h"
#include "mcp/search_path.h"

namespace quillory::widgets {

bool is_reserved_widget_port(uint32_t port) {
  return std::find(std::begin(kReservedWidgetPorts), std::end(kReservedWidgetPorts), port) !=
         std::end(kReservedWidgetPorts);
}

bool can_listen(const char* address, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Address reuse as a plain server listener has it: a just-stopped server's
  // TIME_WAIT connections must not move the port on every reload.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Only dotted IPv4 text passes inet_pton, so "localhost" gives false. The socket is closed
  // whatever the outcome, so the answer describes the moment of the probe and reserves nothing.
  bool ok = ::inet_pton(AF_INET, address, &addr.sin_addr) == 1 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 128) == 0;
  ::close(fd);
  return ok;
}

// The first probe closes its socket before the second opens, so the two do not collide with each
// other.
bool port_is_free(uint16_t port) { return can_listen("127.0.0.1", port) && can_listen("0.0.0.0", port); }

std::optional<uint16_t> find_widget_port(uint16_t preferred, const std::set<uint16_t>& used, const PortProbe& probe) {
  // Computed wide so nothing wraps: a start whose hundredth successor would
  // pass 65535 has no candidates at all.
  const uint32_t first = preferred;
  // 65435 is the highest accepted start and tries 65435 to 65534; 65436 is refused outright.
  if (first + 100 > 65535) return std::nullopt;
  for (uint32_t i = 0; i < 100; ++i) {
    const auto p = static_cast<uint16_t>(first + i);
    const std::string ps = std::to_string(p);
    // Asked before the probe because a server that was just spawned may not be listening yet, and
    // its port would still look free.
    if (used.count(p)) {
      print_line("[Widgets] Port " + ps + " is already in use by another project, trying next...");
      continue;
    }
    // With 3000 preferred, 3000 itself is tried; with 2999 preferred and taken, 3000 is skipped
    // and 3001 comes next.
    if (i != 0 && is_reserved_widget_port(p)) {
      print_line("[Widgets] Port " + ps + " is reserved, trying next...");
      continue;
    }
    if (probe(p)) return p;
    print_line("[Widgets] Port " + ps + " is in use by another process, trying next...");
  }
  return std::nullopt;
}

WidgetPathInputs WidgetPathInputs::from_environment() {
  auto env = mcp::SearchPathInputs::from_environment();
  return WidgetPathInputs{std::move(env.home), std::move(env.home_dir), std::move(env.n_prefix), std::move(env.path)};
}

// Order is precedence, since a PATH lookup takes the first match: a cached Node.js first, then the
// system folders, then version managers and per-user folders, and the inherited PATH last. Most
// entries are added without checking that they exist; a lookup passes over missing folders.
std::string build_widget_search_path(const WidgetPathInputs& in) {
  const std::string& h = in.home;
  std::vector<std::string> parts;
  if (!in.home_dir.empty()) {
    if (auto cached = mcp::cached_node_bin(in.home_dir)) parts.push_back(*cached);
  }
  parts.insert(parts.end(), {"/usr/local/bin", "/usr/bin", "/bin"});
  if (auto nvm = mcp::newest_nvm_bin(h)) {
    print_line("[Widgets] Found nvm node at: " + *nvm);
    parts.push_back(*nvm);
  }
  parts.push_back(h + "/.local/share/fnm");
  for (auto& bin : mcp::fnm_version_bins(h)) parts.push_back(std::move(bin));
  parts.insert(parts.end(), {h + "/.volta/bin", h + "/.npm-global/bin", h + "/.local/bin", "/snap/bin",
                             "/home/linuxbrew/.linuxbrew/bin", h + "/.linuxbrew/bin"});
  if (in.n_prefix) parts.push_back(*in.n_prefix + "/bin");
  parts.insert(parts.end(), {h + "/n/bin", h + "/.asdf/shims"});
  print_line("[Widgets] Linux Node.js paths added");
  parts.push_back(in.path);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += ':';
    joined += parts[i];
  }
  print_line("[Widgets] Enhanced PATH: " + joined);
  return joined;
}

namespace {

// Our environment with PATH and NODE_ENV replaced (never duplicated).
std::vector<std::string> widget_environment(const std::string& path) {
  std::vector<std::string> env;
  for (auto& kv : environment_now()) {
    // rfind with position 0 tests the start of the string only, so a variable such as NODE_PATH is
    // kept.
    if (kv.rfind("PATH=", 0) == 0 || kv.rfind("NODE_ENV=", 0) == 0) continue;
    env.push_back(std::move(kv));
  }
  env.push_back("PATH=" + path);
  env.push_back("NODE_ENV=development");
  return env;
}

// For the log only: ports 3001 and 3002 give "{3001, 3002}", an empty set "{}".
std::string join_ports(const std::set<uint16_t>& ports) {
  std::string out = "{";
  bool first = true;
  for (auto p : ports) {
    if (!first) out += ", ";
    out += std::to_string(p);
    first = false;
  }
  return out + "}";
}

}  // namespace

Result<ojson> spawn_widget_server(WidgetRegistry& registry, const std::string& project_path,
                                  const std::string& widgets_path, uint16_t preferred_port) {
  {
    auto map = registry.lock();
    auto it = map->find(project_path);
    // A running server wins over the request: its own port is reported, even if `preferred_port`
    // differs.
    if (it != map->end()) {
      print_line("[Widgets] Server already running for " + project_path + " on port " +
                 std::to_string(it->second.port));
      return widget_server_info(it->second.child.pid(), it->second.port, project_path);
    }
  }
  std::set<uint16_t> used;
  {
    auto map = registry.lock();
    for (const auto& [path, server] : *map) used.insert(server.port);
  }
  print_line("[Widgets] Currently used ports: " + join_ports(used));

  auto port = find_widget_port(preferred_port, used);
  if (!port) return Err("No available port found starting from " + std::to_string(preferred_port));
  const std::string ps = std::to_string(*port);
  print_line("[Widgets] Starting dev server for " + project_path + " on port " + ps);
  print_line("[Widgets] Widgets path: " + widgets_path);

  const std::string search_path = build_widget_search_path(WidgetPathInputs::from_environment());
  SpawnOptions opt;
  opt.program = "npm";
  // The bare "--" ends npm's own options, so the port reaches the dev script instead of npm.
  opt.args = {"run", "dev", "--", "--port", ps};
  opt.cwd = widgets_path;
  opt.env = widget_environment(search_path);
  // Nobody reads the server's output; a pipe left unread would fill up and stall it.
  opt.in = opt.out = opt.err = Stdio::Null;
  // kill_process_tree signals the whole group, which reaches the processes npm starts only because
  // the child leads a group of its own.
  opt.new_process_group = true;
  auto child = spawn(opt);
  if (!child.ok()) return Err("Failed to start widget dev server: " + child.error());
  // Copied now because the child handle is moved into the registry before the reply is built.
  const pid_t pid = child->pid();
  print_line("[Widgets] Started widget dev server (PID: " + std::to_string(pid) + ") on port " + ps);

  {
    auto map = registry.lock();
    map->insert_or_assign(project_path, WidgetServer{std::move(child.value()), *port});
  }
  return widget_server_info(pid, *port, project_path);
}

}  // namespace quillory::widgets
