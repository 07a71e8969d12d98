// Our application shell over GTK 3 and WebKitGTK: window "main" from the
// built-in configuration, the app scheme, the page bridge, events and the
// shell components. Everything here runs on the main thread unless a
// function says otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/result.h"
#include "shell/config.h"

namespace quillory::shell {

enum class WindowEvent { CloseRequested, Destroyed };

// Settles one page call; callable once, from any thread.
using CommandReply = std::function<void(Result<ojson>)>;  // records keep their field order

struct Hooks {
  // Single-instance check, run first among the components, before any window exists.
  // Returns false when this launch handed over to a running instance and must exit.
  std::function<bool(const AppConfig&)> single_instance;
  // Whether the app's documents open under the strict policy (the address
  // then carries csp=strict, else not); none leaves addresses as they are.
  // Asked for the start document and for every later document of the app
  // in window "main"; main thread.
  std::function<std::optional<bool>()> strict_mode;
  // The setup step: main thread, first loop pass, window "main" exists.
  std::function<void(AppHandle)> setup;
  std::function<void(WindowEvent)> window_event;
  // Before the process restarts: clean-up, and the single-instance name let go.
  std::function<void()> before_restart;
  // Every program command the page calls, on the main thread in arrival order.
  std::function<void(const std::string& cmd, const ojson& args, bool bytes_payload, CommandReply)> command;
  // True for a command whose dispatch only starts a thread: it may be
  // dispatched from WebKit's message signal when no call waits before it.
  std::function<bool(const std::string& cmd)> starts_task;
};

// The deep-link component's report: the launch URL when the program was started
// with exactly one argument that is a URL of the configured scheme.
std::vector<std::string> launch_deep_links(const std::vector<std::string>& args, const std::string& scheme);

// Builds the shell, sets up the components in order, creates window "main",
// runs the setup step and the loop. Exits the process with status 0 when the
// window has closed; does not return.
[[noreturn]] void run(int argc, char** argv, AppConfig config, Hooks hooks);

// The folder that holds the web view's storage: $XDG_DATA_HOME (when
// absolute, else ~/.local/share), the identifier, then "webview".
std::string web_data_folder(const std::string& identifier);

// Launch arguments after the program path, with shell-only flags removed.
const std::vector<std::string>& launch_args();

// The application handle; usable from any thread, also before the loop runs
// (requests wait for it).
AppHandle app_handle();

// Shows a folder chooser over window "main" and waits for the user: the
// chosen folder, or none when cancelled. For a task thread, never the main
// thread (it would wait on itself). Under automation, which cannot reach a
// native dialog, the chooser is answered with the folder in
// QUILLORY_FOLDER_CHOICE (cancelled when that is unset).
Result<std::optional<std::string>> choose_folder(const std::string& title);

}  // namespace quillory::shell
