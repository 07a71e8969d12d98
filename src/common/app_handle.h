// The application handle background code uses to reach the window. Every
// method may be called from any thread; work is posted to the main loop and
// never waited for.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/json_util.h"

namespace quillory {

class AppHandleImpl {
 public:
  virtual ~AppHandleImpl() = default;
  // Deliver a named event to every listener of the page.
  virtual void emit(const std::string& event, const json& payload) = 0;
  // Same for a record whose fields keep their order on the page.
  virtual void emit_ordered(const std::string& event, const ojson& payload) { emit(event, json(payload)); }
  // Same, addressed through one window (label "main").
  virtual void emit_to(const std::string& window, const std::string& event, const json& payload) = 0;
  // Same for a record whose fields keep their order.
  virtual void emit_to_ordered(const std::string& window, const std::string& event, const ojson& payload) {
    emit_to(window, event, json(payload));
  }
  // Whether the window with this label exists (or is about to, during start-up).
  virtual bool has_window(const std::string& label) { return label == "main"; }
  // Run fn on the main loop.
  virtual void post(std::function<void()> fn) = 0;
  // Run a script in the app page's main world; queued until the first app page has committed.
  virtual void eval_in_page(const std::string& script) = 0;
  // Show, unminimise and focus window "main".
  virtual void focus_main_window() = 0;
};

using AppHandle = std::shared_ptr<AppHandleImpl>;

}  // namespace quillory
