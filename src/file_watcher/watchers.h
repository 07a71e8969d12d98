// The registry of project watchers (one per project path, keyed exactly as
// the page sends it) and its commands.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/locked.h"
#include "common/result.h"

namespace quillory::file_watcher {

// One project's debounced watcher: the project folder one level deep and its
// "src" folder recursively. Dropping it wakes and joins its threads.
class ProjectWatcher {
 public:
  struct Impl;
  explicit ProjectWatcher(std::unique_ptr<Impl> impl);
  ProjectWatcher(ProjectWatcher&&) noexcept;
  ProjectWatcher& operator=(ProjectWatcher&&) noexcept;
  ~ProjectWatcher();
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

using WatcherMap = std::map<std::string, ProjectWatcher>;
using WatcherRegistry = Locked<WatcherMap>;
using HandleSlot = Locked<std::optional<AppHandle>>;

Result<void> start_file_watcher(WatcherRegistry& registry, HandleSlot& handle, const std::string& project_path);
Result<void> stop_file_watcher(WatcherRegistry& registry, const std::string& project_path);
// Drops every watcher and logs the count; returns it (the clean-up ignores it).
Result<std::size_t> stop_all_watchers(WatcherRegistry& registry);
bool is_watching_project(WatcherRegistry& registry, const std::string& project_path);
std::vector<std::string> get_watched_projects(WatcherRegistry& registry);

}  // namespace quillory::file_watcher
