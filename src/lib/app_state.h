// The program's managed records. Each field sits behind its own lock; the
// Part of the program that uses a field decides how long it holds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/app_handle.h"
#include "common/locked.h"
#include "common/process.h"
#include "file_watcher/watchers.h"
#include "mcp/log_store.h"
#include "mcp/oauth_discovery.h"
#include "mcp/stdio_connection.h"
#include "widgets/widget_servers.h"

namespace quillory::lib {

struct AppState {
  // Single-slot children of start_mcp_server / start_widget_server.
  Locked<std::optional<ChildProcess>> mcp_process;
  Locked<std::optional<ChildProcess>> widget_process;

  // Handles for background threads, stored by the setup step.
  Locked<std::optional<AppHandle>> mcp_app_handle;
  Locked<std::optional<AppHandle>> watcher_app_handle;

  // Stdio MCP connections (descriptions, live pipes) and what every stderr
  // reader shares; readers hold their own references to the shared two.
  Locked<mcp::McpConnectionMap> mcp_connections;
  Locked<mcp::StdioConnectionMap> stdio_connections;
  mcp::SharedLogStore mcp_logs = std::make_shared<Locked<mcp::LogStore>>();
  mcp::SharedDiscoveries oauth_discoveries = std::make_shared<Locked<mcp::DiscoveryMap>>();

  // Widget dev servers and project watchers, keyed by project path as sent.
  widgets::WidgetRegistry widget_servers;
  file_watcher::WatcherRegistry file_watchers;

  const uint16_t lumbra_port = 3000;
};

}  // namespace quillory::lib
