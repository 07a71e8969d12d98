/*
 * Reports running widget dev servers and stops them, one by project path or all at once. Both stop
 * functions take entries out of the map first, then signal the process group and wait for the
 * child. They keep the registry locked throughout, so other users of the registry wait at least
 * half a second per server.
 */
#include "widgets/widget_servers.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "common/diag.h"

namespace quillory::widgets {

ojson widget_server_info(pid_t pid, uint16_t port, const std::string& project_path) {
  ojson info = ojson::object();
  info["pid"] = static_cast<uint32_t>(pid);
  info["port"] = port;
  info["project_path"] = project_path;
  return info;
}

void kill_process_tree(ChildProcess& child) {
  print_line("[Widgets] Killing process tree for PID " + std::to_string(child.pid()));
  // The group first, so the dev server's own children get the same chance to
  // finish; then the hard stop for whatever is left in it.
  (void)child.kill_group(SIGTERM);
  // The pause is unconditional: it blocks the calling thread for the full time even if the group
  // exits at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  (void)child.kill_group(SIGKILL);
  (void)child.kill(SIGKILL);
}

namespace {

// The wait must follow the kill: it collects the exit status, without which the dead child would
// stay behind as a zombie.
void stop_one(WidgetServer& server) {
  kill_process_tree(server.child);
  (void)server.child.wait();
}

}  // namespace

Result<void> widgets_stop_server(WidgetRegistry& registry, const std::string& project_path) {
  auto map = registry.lock();
  auto it = map->find(project_path);
  // A missing entry counts as success, so stopping the same project twice does no harm.
  if (it == map->end()) {
    print_line("[Widgets] No widget server running for " + project_path);
    return {};
  }
  // Moved out before the erase, which destroys the map's element; the child handle and port are
  // still needed below.
  WidgetServer server = std::move(it->second);
  map->erase(it);
  print_line("[Widgets] Stopping widget dev server for " + project_path + " (port " + std::to_string(server.port) +
             ")");
  stop_one(server);
  print_line("[Widgets] Widget dev server stopped for " + project_path);
  return {};
}

Result<void> stop_all_widget_servers(WidgetRegistry& registry) {
  auto map = registry.lock();
  const std::size_t n = map->size();
  print_line("[Widgets] Stopping all widget dev servers (" + std::to_string(n) + " running)");
  // A moved-from map has no guaranteed content, so the clear() after it is what ensures an empty
  // registry.
  WidgetServerMap taken = std::move(*map);
  map->clear();
  for (auto& [path, server] : taken) {
    print_line("[Widgets] Stopping server for " + path + " (port " + std::to_string(server.port) + ")");
    stop_one(server);
  }
  print_line("[Widgets] All " + std::to_string(n) + " widget dev servers stopped");
  return {};
}

Result<ojson> widgets_list_servers(WidgetRegistry& registry) {
  ojson list = ojson::array();
  auto map = registry.lock();
  // std::map iterates by key, so the list is sorted by project path.
  for (const auto& [path, server] : *map) list.push_back(widget_server_info(server.child.pid(), server.port, path));
  return list;
}

}  // namespace quillory::widgets
