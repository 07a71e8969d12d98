// The machinery inside a ProjectWatcher: one inotify instance with its
// notification thread, and a debouncer with its own thread that hands each
// quiet path once per batch to the handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "file_watcher/change_filter.h"
#include "file_watcher/watchers.h"

namespace quillory::file_watcher {

using BatchHandler = std::function<void(const DebounceResult&)>;

inline constexpr std::chrono::milliseconds kQuietPeriod{500};

// Starts the inotify instance and both threads; the error is the OS cause.
Result<ProjectWatcher> create_debouncer(BatchHandler handler, std::chrono::milliseconds quiet = kQuietPeriod);

// Watches `path`; with `recursive` every folder below it too (symbolic links
// to folders are not followed), and folders made later as they appear.
// The error is the OS cause of the first watch that could not be added.
Result<void> add_watch(ProjectWatcher& watcher, const std::string& path, bool recursive);

// Tests replace inotify_add_watch to simulate the system's watch limit.
using AddWatchFn = int (*)(int fd, const char* path, uint32_t mask);
void set_add_watch_for_tests(AddWatchFn fn);

}  // namespace quillory::file_watcher
