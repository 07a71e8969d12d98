// The setup step. Main thread.
#include "lib/setup.h"

#include <iostream>

#include "common/task_pool.h"
#include "lib/deep_link.h"
#include "lib/settings_file.h"
#include "lib/single_instance.h"
#include "lib/state.h"
#include "project/deploy_archive.h"
#include "shell/shell.h"

namespace quillory::lib {

void setup_app(const AppHandle& app) {
  std::cout << "✅ Quillory initialized (running inside the desktop window alone, no external server)" << std::endl;
  // What killed runs left (part-written settings, archives of deploys that
  // never finished) is cleared off the window's thread; whatever a running
  // instance still holds stays.
  TaskPool::shared().run([] {
    (void)remove_settings_leftovers();
    (void)project::remove_abandoned_deployment_archives();
  });
  *app_state().watcher_app_handle.lock() = app;
  std::cout << "👁️ File watcher initialized for hot reload" << std::endl;
  *app_state().mcp_app_handle.lock() = app;
  std::cout << "🔐 MCP OAuth discovery initialized" << std::endl;
  std::cout << "🔗 Registering deep link handler..." << std::endl;
  // A launch that waited for a closing instance carries what was meant for it.
  auto urls = started_after_closing_instance() ? links_of_launch_after_wait(shell::launch_args())
                                               : shell::launch_deep_links(shell::launch_args(), "quillory");
  if (!urls.empty()) {
    std::string listed = "[";
    for (size_t i = 0; i < urls.size(); ++i) listed += (i ? ", \"" : "\"") + without_query(urls[i]) + "\"";
    std::cout << "🔗 App launched with deep link URLs: " << listed << "]" << std::endl;
    for (auto& url : urls) route_deep_link(app, url);
  }
  std::cout << "🔗 Deep link handler registered" << std::endl;
}

}  // namespace quillory::lib
