#pragma once

#include <functional>
#include <iostream>

#include "lib/app_state.h"
#include "shell/shell.h"

namespace quillory::lib {

// The two stops the clean-up asks of the watcher and widget modules. They
// default to those modules' operations on app_state(); tests replace them.
struct CleanupSteps {
  std::function<void()> stop_all_watchers;
  std::function<void()> stop_all_widget_servers;
};
CleanupSteps& cleanup_steps();

// Stops watchers, widget dev servers and both single-slot children (SIGKILL,
// then waits for each), and ends the stdio MCP servers (closed input, then
// SIGTERM and SIGKILL, about 2 s at most); a second run finds nothing left
// and only logs.
void run_window_close_cleanup(AppState& state, std::ostream& log);

// The window-event handler: clean-up on the close request and again on destruction.
void cleanup_on_window_close(shell::WindowEvent event);

}  // namespace quillory::lib
