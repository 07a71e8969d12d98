// Pieces of the shell shared between its files (main thread only).
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "shell/config.h"
#include "shell/grants.h"
#include "shell/shell.h"

namespace quillory::shell {

struct ShellState {
  AppConfig config;
  Hooks hooks;
  Grants grants;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  bool page_ready = false;          // the first app page has committed
  std::deque<std::string> pending;  // scripts waiting for it
  bool destroyed = false;
  int calls_queued = 0;  // page calls posted to the loop and not yet handled
};

ShellState& state();

// Runs a script in the app page's main world, or queues it until the first app page has committed.
void run_page_script(const std::string& script);
void deliver_event(const std::string& event, const json& payload);
void deliver_event(const std::string& event, const ojson& payload);

void register_app_scheme(WebKitWebContext* ctx);
void install_bridge(WebKitUserContentManager* ucm);
void install_dialogs(WebKitWebView* view);
void install_downloads(WebKitWebContext* ctx);
// "<component>:<operation>" calls from the page, after the grant check.
void run_component_op(const std::string& op, const json& args, CommandReply reply);
bool is_app_uri(const char* uri);
// A WebDriver session drives the window: no user is there to answer a native dialog.
bool under_automation();

// "updater:*" operations; replies from a thread of their own.
void run_updater_op(const std::string& op, const json& args, CommandReply reply);
// Runs the restart hook, then replaces this process with the program file
// (the newly installed one after an update). Returns only on failure, with its text.
std::string restart_program();

// Hands a URL to the desktop's opener (xdg-open), never waiting for it.
Result<void> open_with_desktop(const std::string& target);

}  // namespace quillory::shell
