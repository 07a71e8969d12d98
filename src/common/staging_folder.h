// Where something made of many files is built before it is whole: a hidden,
// locked folder beside its place, whose result is renamed into that place at
// the end. A failed or killed run never leaves a half-made result in the
// place itself, and the next run sweeps what a killed one left. Any thread.
#pragma once

#include <functional>
#include <string>

#include "common/file_lock.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace quillory {

class StagingFolder {
 public:
  // Removes what killed runs left in `parent` under `prefix` (folders whose
  // lock nobody holds), then makes and locks a new folder there, named
  // `prefix` and six random characters. Its lock only ever appears held, so
  // a sweep running meanwhile never takes the new folder for a leftover.
  static Result<StagingFolder> create(const std::string& parent, const std::string& prefix);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder();

  const std::string& path() const { return path_; }
  // `text` with every mention of this folder put as its parent, so a path
  // the user reads is the result's real one.
  std::string as_shown(std::string text) const;
  // Puts everything written in this folder on the disk, renames path()/`name`
  // to `target` (rename's rule: an empty folder there is replaced, one
  // holding anything is refused), removes this folder and flushes the
  // target's folder, so that once this answers the result survives a power
  // cut. On a failure before the rename nothing has moved; after it,
  // in_place() tells that the result stands at `target` all the same.
  Result<void> move_into_place(const std::string& name, const std::string& target);
  // As move_into_place, but whatever stands at `target` is replaced in one
  // step (exchanged, then removed with this folder; moved aside first where
  // the file system cannot exchange).
  Result<void> replace_into_place(const std::string& name, const std::string& target);
  bool in_place() const { return in_place_; }
  // Removes this folder with everything in it; false when some of it stays.
  bool discard();

 private:
  Result<void> put_in_place(const std::string& name, const std::string& target, bool replace);
  StagingFolder(std::string parent, std::string path, FileLock lock, UniqueFd folder)
      : parent_(std::move(parent)), path_(std::move(path)), lock_(std::move(lock)), folder_(std::move(folder)) {}

  std::string parent_;
  std::string path_;
  FileLock lock_;
  // Open from the start, so that the flush also reports a write-back to this
  // file system that failed while the run was going.
  UniqueFd folder_;
  bool in_place_ = false;
};

// The folders under `prefix` in `parent` that killed runs left, removed: one
// whose lock is free, or one that never got its lock and has not changed for
// a day. One whose run still holds its lock is kept.
void remove_stale_staging(const std::string& parent, const std::string& prefix);

// The moments of StagingFolder::create at which a sweep by another run must
// still keep the new folder: made, and its lock taken but not yet named.
enum class StagingStep { Made, Locked };

// Calls `hook` with the step and the new folder's path at each of those
// moments for the scope's lifetime (tests only; not thread-safe).
class ScopedStagingStepHook {
 public:
  explicit ScopedStagingStepHook(std::function<void(StagingStep, const std::string&)> hook);
  ~ScopedStagingStepHook();
  ScopedStagingStepHook(const ScopedStagingStepHook&) = delete;
  ScopedStagingStepHook& operator=(const ScopedStagingStepHook&) = delete;

 private:
  std::function<void(StagingStep, const std::string&)> previous_;
};

}  // namespace quillory
