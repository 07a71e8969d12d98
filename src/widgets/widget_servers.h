// The registry of widget dev servers (one per project path, keyed exactly as
// the page sends it) and the ways entries leave it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/json_util.h"
#include "common/locked.h"
#include "common/process.h"
#include "common/result.h"

namespace quillory::widgets {

struct WidgetServer {
  ChildProcess child;  // leads its own process group (pgid == pid)
  uint16_t port = 0;
};

using WidgetServerMap = std::map<std::string, WidgetServer>;
using WidgetRegistry = Locked<WidgetServerMap>;

// {pid, port, project_path} in that order.
ojson widget_server_info(pid_t pid, uint16_t port, const std::string& project_path);

// SIGTERM to the group, 500 ms, SIGKILL to the group and the process; every
// failure ignored. The caller waits for the child afterwards.
void kill_process_tree(ChildProcess& child);

// Stops and forgets one project's server; a missing one is only logged.
Result<void> widgets_stop_server(WidgetRegistry& registry, const std::string& project_path);

// Stops every server, holding the registry for the whole run (used by
// widgets_stop_all and the window-close clean-up).
Result<void> stop_all_widget_servers(WidgetRegistry& registry);

// One {pid, port, project_path} per entry, in the map's order.
Result<ojson> widgets_list_servers(WidgetRegistry& registry);

}  // namespace quillory::widgets
