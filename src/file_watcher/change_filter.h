// Which changed paths can alter what a project's MCP server does, and the
// handler that turns a debounced batch into the page's "mcp-file-changed".
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/app_handle.h"
#include "common/json_util.h"

namespace quillory::file_watcher {

// Pure; looks at the text only, never at the file system.
bool is_relevant_change(std::string_view path);

// Fixed when a watcher starts; lives as long as the watcher.
struct HandlerContext {
  AppHandle app;
  std::string project_path;
};

struct WatchError {
  std::string description;  // its kind and the paths it concerns
};

// One debounced batch (each path once) or a watch error, delivered on its own.
using DebounceResult = std::variant<std::vector<std::string>, WatchError>;

// The FileChangedPayload: {changedFiles, projectPath, timestamp (whole seconds)}.
ojson file_changed_payload(const std::vector<std::string>& changed, const std::string& project_path);

void on_debounced_events(const HandlerContext& context, const DebounceResult& result);

}  // namespace quillory::file_watcher
