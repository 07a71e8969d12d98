#include "lib/shutdown.h"

#include <signal.h>

#include "file_watcher/watchers.h"
#include "lib/deep_link.h"
#include "lib/single_instance.h"
#include "lib/single_slot.h"
#include "lib/state.h"
#include "widgets/widget_servers.h"

namespace quillory::lib {

namespace {

// Kill, wait and release under the slot's lock, so nothing can refill it meanwhile.
void stop_slot(ChildSlot& slot, const char* what, std::ostream& log) {
  auto g = slot.lock();
  if (!g->has_value()) return;
  log_line(log, std::string("  Stopping ") + what + " process (PID: " + std::to_string((*g)->pid()) + ")");
  (*g)->kill(SIGKILL);  // fails harmlessly when it has already ended
  (*g)->wait();         // reaps it; a failure leaves nothing to undo
  g->reset();           // closes our ends of its pipes
}

}  // namespace

CleanupSteps& cleanup_steps() {
  static CleanupSteps steps{
      [] { (void)file_watcher::stop_all_watchers(app_state().file_watchers); },
      [] { (void)widgets::stop_all_widget_servers(app_state().widget_servers); },
  };
  return steps;
}

void run_window_close_cleanup(AppState& state, std::ostream& log) {
  log_line(log, "🪟 Window closing, cleaning up...");
  log_line(log, "🧹 Cleaning up processes...");
  auto& steps = cleanup_steps();
  if (steps.stop_all_watchers) steps.stop_all_watchers();
  if (steps.stop_all_widget_servers) steps.stop_all_widget_servers();
  stop_slot(state.mcp_process, "MCP", log);
  stop_slot(state.widget_process, "widget", log);
  // Stdio servers get their input closed, then signals, within about 2 s in
  // all, so none outlives the program and the window's close is not held long.
  if (size_t ended = mcp::end_all_stdio_servers({state.mcp_connections, state.stdio_connections}))
    log_line(log, "  Ended " + std::to_string(ended) + " stdio MCP server(s)");
  log_line(log, "✅ All processes cleaned up");
}

void cleanup_on_window_close(shell::WindowEvent event) {
  switch (event) {
    case shell::WindowEvent::CloseRequested:
    case shell::WindowEvent::Destroyed:
      // The window is going for good: a launch from now on waits for this
      // process to end and starts in its place, so its links find a window.
      refuse_second_launches();
      run_window_close_cleanup(app_state(), std::cout);
      break;
  }
}

}  // namespace quillory::lib
