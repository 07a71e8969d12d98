// Where something made of many files is built before it is whole: a hidden,
// locked folder beside its place, whose result is renamed into that place at
// the end. A failed or killed run never leaves a half-made result in the
// place itself, and the next run sweeps what a killed one left. Any thread.
#pragma once

#include <string>

#include "common/file_lock.h"
#include "common/result.h"

namespace quillory {

class StagingFolder {
 public:
  // Removes what killed runs left in `parent` under `prefix` (folders whose
  // lock nobody holds), then makes and locks a new folder there, named
  // `prefix` and six random characters.
  static Result<StagingFolder> create(const std::string& parent, const std::string& prefix);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder();

  const std::string& path() const { return path_; }
  // `text` with every mention of this folder put as its parent, so a path
  // the user reads is the result's real one.
  std::string as_shown(std::string text) const;
  // Renames path()/`name` to `target` (rename's rule: an empty folder there
  // is replaced, one holding anything is refused) and removes this folder.
  Result<void> move_into_place(const std::string& name, const std::string& target);
  // Removes this folder with everything in it; false when some of it stays.
  bool discard();

 private:
  StagingFolder(std::string parent, std::string path, FileLock lock)
      : parent_(std::move(parent)), path_(std::move(path)), lock_(std::move(lock)) {}

  std::string parent_;
  std::string path_;
  FileLock lock_;
};

// The folders under `prefix` in `parent` that killed runs left, removed; one
// whose run still holds its lock is kept.
void remove_stale_staging(const std::string& parent, const std::string& prefix);

}  // namespace quillory
