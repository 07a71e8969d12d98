/*
 * Starts, stops and lists watchers through the registry's map; holding a watcher there is what
 * keeps it running. A start checks the path, copies the application handle, builds the watcher
 * with its watches, and takes the registry lock only at the end, so the slow work holds up no
 * other command. A failure before that point leaves the map, and a watcher already running for the
 * project, untouched.
 */
#include "file_watcher/watchers.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/diag.h"
#include "file_watcher/project_watcher.h"

namespace quillory::file_watcher {

namespace {

bool can_examine(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<void> start_file_watcher(WatcherRegistry& registry, HandleSlot& handle, const std::string& project_path) {
  // Before any other work: a missing project never creates threads.
  if (!can_examine(project_path)) return Err("Project path does not exist: " + project_path);

  AppHandle app;
  {
    auto slot = handle.lock();
    if (!slot->has_value()) return Err("App handle not set");
    app = **slot;
  }

  // The lambda owns a copy of the context, since the debounce thread goes on using it after this
  // function has returned.
  HandlerContext context{std::move(app), project_path};
  auto created = create_debouncer([context](const DebounceResult& r) { on_debounced_events(context, r); });
  if (!created.ok()) return Err("Failed to create debouncer: " + created.error());
  // An early return from here on drops the new watcher, which joins its threads.
  ProjectWatcher watcher = std::move(created.value());

  const std::string src = (std::filesystem::path(project_path) / "src").string();
  // The src folder is optional: without it only the project folder is watched.
  if (can_examine(src)) {
    auto r = add_watch(watcher, src, true);
    if (!r.ok()) return Err("Failed to watch src directory: " + r.error());
    print_line("[FileWatcher] Watching src directory: " + src);
  }
  auto r = add_watch(watcher, project_path, false);
  if (!r.ok()) return Err("Failed to watch project root: " + r.error());
  print_line("[FileWatcher] Watching project root: " + project_path);

  {
    auto map = registry.lock();
    // A watcher already there is replaced, and stops as it is dropped.
    map->insert_or_assign(project_path, std::move(watcher));
    print_line("[FileWatcher] Started watching project: " + project_path);
  }
  return {};
}

Result<void> stop_file_watcher(WatcherRegistry& registry, const std::string& project_path) {
  auto map = registry.lock();
  auto it = map->find(project_path);
  // An unknown path counts as success, so a second stop of the same project returns no error.
  if (it == map->end()) return {};
  map->erase(it);
  print_line("[FileWatcher] Stopped watching project: " + project_path);
  return {};
}

Result<std::size_t> stop_all_watchers(WatcherRegistry& registry) {
  auto map = registry.lock();
  // Read before clear, which would leave zero to report.
  const std::size_t n = map->size();
  map->clear();
  print_line("[FileWatcher] Stopped watching " + std::to_string(n) + " projects");
  return n;
}

bool is_watching_project(WatcherRegistry& registry, const std::string& project_path) {
  auto map = registry.lock();
  return map->count(project_path) > 0;
}

std::vector<std::string> get_watched_projects(WatcherRegistry& registry) {
  std::vector<std::string> out;
  auto map = registry.lock();
  // Paths come out in the map's order, ascending by string.
  for (const auto& [path, watcher] : *map) out.push_back(path);
  return out;
}

}  // namespace quillory::file_watcher
