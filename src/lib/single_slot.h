// The single-slot MCP and widget servers of AppState. Main thread. Signals
// go to the child alone, never its group, and nothing here waits for a child:
// a released child is reaped in the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/locked.h"
#include "common/process.h"
#include "common/result.h"

namespace quillory::lib {

using ChildSlot = Locked<std::optional<ChildProcess>>;

// SIGKILL to the slot's child (an error is ignored), release it unwaited and
// empty the slot; false when the slot was empty.
bool kill_slot(ChildSlot& slot);

// "npx tsx src/index.ts" in the project folder -> "MCP server started with PID: {}".
Result<std::string> start_mcp_server(ChildSlot& slot, const std::string& project_path);
// "npm run dev -- -p {port}" in {project}/src/widgets -> "Widget server started on port {} with PID: {}".
Result<std::string> start_widget_server(ChildSlot& slot, const std::string& project_path, uint16_t port);
// "Stopped: MCP server, Widget server" / "No servers were running".
std::string stop_servers(ChildSlot& mcp, ChildSlot& widget);

}  // namespace quillory::lib
